// mrvsfx-pack: writes a self-extractor, the stub followed by a payload ZIP,
// refusing any payload the stub would not unpack faithfully, and checks
// finished (possibly signed) self-extractors as the stub reads them.

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tools/pack/stream_archive_file.h"
#include "tools/pack/platform.h"
#include "tools/pack/payload_rules.h"
#include "tools/pack/read_back.h"
#include "tools/pack/stub_image.h"
#include "tools/pack/zip_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr char kHelp[] =
    "Usage: mrvsfx-pack [OPTION]... PAYLOAD -o OUTPUT\n"
    "  or:  mrvsfx-pack check [OPTION]... FILE\n"
    "Write the self-extractor OUTPUT: the stub followed by the payload archive.\n"
    "PAYLOAD is a folder, whose files become the archive's entries, or a .zip;\n"
    "it must hold mrv.exe, the setup program, at its root. `check` reads FILE, a\n"
    "finished self-extractor, signed or not, as the stub does, lists its entries\n"
    "and their verdicts, and fails on anything the stub would not unpack whole.\n"
    "\n"
    "  -o, --output=OUTPUT  the self-extractor to write\n"
    "      --stub=FILE      the stub to use (default: mrvsfx.exe installed with this\n"
    "                       tool in ../share/mrvsfx/, or beside it in a build tree)\n"
    "      --mtime=EPOCH    date every entry at EPOCH (seconds since 1970, UTC, from\n"
    "                       1980 to 2107) for a reproducible output;\n"
    "                       SOURCE_DATE_EPOCH does the same\n"
    "  -q, --quiet          print errors only\n"
    "  -v, --verbose        name each entry with its method and sizes\n"
    "  -h, --help           display this help and exit\n"
    "      --version        output version information and exit\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed, 2 a usage error.\n"
    "Order of a release: brand and build the stub, pack, sign the result, check it.\n";

enum class Verbosity { kQuiet, kNormal, kVerbose };
Verbosity g_verbosity = Verbosity::kNormal;

void Say(const std::string& text) { std::fprintf(stderr, "mrvsfx-pack: %s\n", text.c_str()); }
void Warn(const std::string& text) {
  if (g_verbosity != Verbosity::kQuiet) Say("warning: " + text);
}
void Tell(const std::string& text) {
  if (g_verbosity != Verbosity::kQuiet) Say(text);
}

// A usage error: one line and where to look.
int UsageError(const std::string& text) {
  Say(text);
  std::fputs("Try 'mrvsfx-pack --help' for more information.\n", stderr);
  return 2;
}

// A path as the user gave it, in UTF-8, with control characters written as
// \xNN so that a message never sends them to a terminal.
std::string Shown(const fs::path& path) {
  const std::u8string text = path.u8string();
  std::string shown;
  for (char8_t c : text) {
    if (c < 0x20 || c == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof(hex), "\\x%02x", static_cast<unsigned>(c));
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// "cannot read PATH: reason", naming the file the user gave.
std::string Cannot(const char* what, const fs::path& path, const std::string& reason) {
  return std::string("cannot ") + what + " " + Shown((path)) + (reason.empty() ? "" : ": " + reason);
}

std::string Count(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void Refused(const PayloadFinding& finding) {
  if (finding.entry.empty()) Say("refused: " + finding.rule);
  else Say("refused: entry '" + Escaped(finding.entry) + "': " + finding.rule);
}

// The output being written, removed when the tool fails or is interrupted.
class PartialOutput {
 public:
  explicit PartialOutput(const fs::path& path) : path_(path) { RemoveOnInterrupt(Utf8(path).c_str()); }
  ~PartialOutput() {
    RemoveOnInterrupt(nullptr);
    std::error_code error;
    if (!kept_) fs::remove(path_, error);
  }
  void Keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

// Bytes done of the total on one updating line of a terminal, at most ten
// times a second; nothing where standard error is no terminal.
class ProgressLine {
 public:
  explicit ProgressLine(std::uint64_t total)
      : total_(total), shown_(g_verbosity != Verbosity::kQuiet && ErrorsGoToATerminal()) {}
  ~ProgressLine() { Clear(); }
  void Add(std::uint64_t bytes) {
    done_ += bytes;
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double mb = 1024.0 * 1024.0;
    std::fprintf(stderr, "\rmrvsfx-pack: %.1f of %.1f MB (%d%%)", static_cast<double>(done_) / mb,
                 static_cast<double>(total_) / mb, total_ ? static_cast<int>(done_ * 100 / total_) : 100);
    std::fflush(stderr);
    drawn_ = true;
  }
  void Clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%60s\r", "");
    drawn_ = false;
  }

 private:
  std::uint64_t total_, done_ = 0;
  bool shown_, drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

fs::path DefaultStub() {
  const fs::path folder = ToolPath().parent_path();
  for (const fs::path& candidate : {folder / ".." / "share" / "mrvsfx" / "mrvsfx.exe", folder / "mrvsfx.exe",
                                    folder / "stub" / "mrvsfx.exe", folder / ".." / "win32" / "mrvsfx.exe"}) {
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate.lexically_normal();
  }
  return {};
}

// Whether two paths name the same file, the second perhaps not there yet.
bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  if (fs::exists(b, error)) return fs::equivalent(a, b, error);
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

struct PayloadFile {
  std::string name;
  fs::path path;
  std::uint64_t size;
};

// The files of a payload folder, sorted by name, each checked against the
// stub's rules; false (having said why) when any is refused.
bool ListFolder(const fs::path& folder, std::vector<PayloadFile>& files) {
  bool ok = true;
  LandingFiles landing;
  std::error_code error;
  for (const fs::directory_entry& item : fs::directory_iterator(folder, error)) {
    const std::string name = Utf8(item.path().filename());
    std::error_code status_error;
    const fs::file_status status = item.symlink_status(status_error);
    std::string rule;
    if (fs::is_symlink(status)) rule = "a symbolic link: links are never followed, pack the file itself";
    else if (fs::is_directory(status)) rule = "a sub-folder: the self-extractor unpacks every file flat into one folder";
    else if (!fs::is_regular_file(status)) rule = "not a regular file";
    else rule = NameRefusal(name);
    if (rule.empty()) rule = landing.Claim(name);
    if (!rule.empty()) {
      Refused({name, rule});
      ok = false;
      continue;
    }
    files.push_back({name, item.path(), item.file_size(status_error)});
  }
  if (error) {
    Say(Cannot("read the payload folder", folder, error.message()));
    return false;
  }
  std::sort(files.begin(), files.end(), [](const PayloadFile& a, const PayloadFile& b) { return a.name < b.name; });
  if (!landing.HasSetup()) {
    Refused({"", "there is no mrv.exe at the root of the payload"});
    ok = false;
  }
  return ok;
}

// The seconds since 1970 of a file's modification time.
std::int64_t FileTime(const fs::path& path) {
  std::error_code error;
  const auto written = fs::last_write_time(path, error);
  const auto system = std::chrono::file_clock::to_sys(written);
  return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

// The DOS date of an entry: `mtime` in UTC, else the file's modification time
// in local time as the stub reads it, clamped to what a DOS date holds.
std::uint32_t EntryDate(const PayloadFile& file, const std::optional<std::int64_t>& mtime, bool& after_2038) {
  DateClamp clamped;
  const std::uint32_t date = mtime ? DosDateTime(*mtime, false, clamped) : DosDateTime(FileTime(file.path), true, clamped);
  if (clamped == DateClamp::kBefore1980)
    Warn("entry '" + Escaped(file.name) + "': dated before 1980, stored as 1980-01-01 00:00:00");
  if (clamped == DateClamp::kAfter2107)
    Warn("entry '" + Escaped(file.name) + "': dated after 2107, stored as 2107-12-31 23:59:58");
  after_2038 = after_2038 || !StubCanStamp(date);
  return date;
}

bool CopyInto(std::fstream& out, const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    out.write(buffer.data(), in.gcount());
  }
  return !in.bad() && out;
}

struct PackRequest {
  fs::path stub, payload, output;
  std::optional<std::int64_t> mtime;
};

// Refuses outputs that would destroy an input or what is no regular file.
bool CheckOutput(const PackRequest& request, bool from_folder) {
  for (const fs::path& input : {request.stub, request.payload}) {
    if (SameFile(input, request.output)) {
      Say("refused: the output " + Shown(request.output) + " is an input; it would be destroyed");
      return false;
    }
  }
  const fs::path parent = request.output.parent_path().empty() ? "." : request.output.parent_path();
  if (from_folder && SameFile(request.payload, parent)) {
    Say("refused: the output " + Shown(request.output) + " would land in the payload folder");
    return false;
  }
  std::error_code error;
  const fs::file_status status = fs::status(request.output, error);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    Say("refused: the output " + Shown(request.output) + " exists and is no regular file");
    return false;
  }
  if (!fs::is_directory(parent, error)) {
    Say(Cannot("write", request.output, std::strerror(ENOENT)));
    return false;
  }
  return true;
}

// The payload archive's entries when it is a .zip the stub would unpack
// faithfully; false (having said why) otherwise.
bool CheckArchivePayload(const fs::path& payload, std::vector<PayloadEntry>& declared) {
  StreamArchiveFile archive(payload);
  if (!archive) {
    Say(Cannot("read the payload", payload, std::strerror(errno)));
    return false;
  }
  const StubImage image = ReadStubImage(archive);
  if (image.refusal.empty() && archive.Size() > image.image_end) {
    Say("refused: the payload " + Shown((payload)) +
        " is a finished self-extractor: pack its folder or its archive instead");
    return false;
  }
  const PayloadVerdict verdict = CheckPayload(archive);
  for (const PayloadFinding& w : verdict.warnings) Warn("entry '" + Escaped(w.entry) + "': " + w.rule);
  for (const PayloadFinding& r : verdict.refusals) Refused(r);
  declared = verdict.entries;
  return verdict.refusals.empty();
}

// Streams the folder's files into `out` as a new archive.
bool WriteFolderArchive(std::fstream& out, const std::vector<PayloadFile>& files,
                        const std::optional<std::int64_t>& mtime, std::vector<PayloadEntry>& declared) {
  std::uint64_t total = 0;
  for (const PayloadFile& file : files) total += file.size;
  ProgressLine progress(total);
  ZipWriter zip(out, [&](std::uint64_t bytes) { progress.Add(bytes); });
  bool after_2038 = false;
  for (const PayloadFile& file : files) {
    const std::uint32_t date = EntryDate(file, mtime, after_2038);
    if (const std::string error = zip.AddFile(file.name, file.path, date); !error.empty()) {
      progress.Clear();
      Say("entry '" + Escaped(file.name) + "': " + error);
      return false;
    }
    if (g_verbosity == Verbosity::kVerbose) {
      progress.Clear();
      const ZipWriter::Written& w = zip.written().back();
      Say("  " + Escaped(file.name) + ": " + (w.method == 8 ? "deflated " : "stored ") + std::to_string(w.size) +
          " -> " + std::to_string(w.packed) + " bytes");
    }
  }
  progress.Clear();
  if (after_2038)
    Warn("entries dated after 2038-01-19 keep the time they are unpacked at: the self-extractor cannot stamp them");
  if (const std::string error = zip.Finish(); !error.empty()) {
    Say(error);
    return false;
  }
  declared = zip.entries();
  return true;
}

int Pack(const PackRequest& request) {
  std::error_code error;
  const bool from_folder = fs::is_directory(request.payload, error);
  if (!from_folder && !fs::exists(request.payload, error)) {
    Say(Cannot("read the payload", request.payload, std::strerror(ENOENT)));
    return 1;
  }
  if (!CheckOutput(request, from_folder)) return 1;
  StreamArchiveFile stub(request.stub);
  if (!stub) {
    Say(Cannot("read the stub", request.stub, std::strerror(errno)) +
        " (build it with: cmake --build --preset win32 --target mrvsfx)");
    return 1;
  }
  if (const std::string rule = StubRefusal(stub); !rule.empty()) {
    Say("refused: the stub " + Shown((request.stub)) + ": " + rule);
    return 1;
  }

  std::vector<PayloadFile> files;
  std::vector<PayloadEntry> declared;
  if (from_folder ? !ListFolder(request.payload, files) : !CheckArchivePayload(request.payload, declared)) return 1;

  const fs::path partial = request.output.string() + ".partial";
  PartialOutput cleanup(partial);
  {
    std::fstream out(partial, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out) {
      Say(Cannot("write", request.output, std::strerror(errno)));
      return 1;
    }
    if (!CopyInto(out, request.stub)) {
      Say(Cannot("write", request.output, std::strerror(errno)));
      return 1;
    }
    if (from_folder) {
      if (!WriteFolderArchive(out, files, request.mtime, declared)) return 1;
    } else {
      const std::uint64_t start = static_cast<std::uint64_t>(out.tellp());
      if (!CopyInto(out, request.payload)) {
        Say(Cannot("write", request.output, std::strerror(errno)));
        return 1;
      }
      if (const std::string reason = CountOffsetsFromFileStart(out, start, static_cast<std::uint64_t>(out.tellp()));
          !reason.empty()) {
        Say(Cannot("write", request.output, reason));
        return 1;
      }
    }
    const std::streamoff end = out.tellp();
    out.flush();
    if (!out) {
      Say(Cannot("write", request.output, std::strerror(errno)));
      return 1;
    }
    out.close();
    // A last entry stored over its deflated form leaves bytes past the end record.
    fs::resize_file(partial, static_cast<std::uintmax_t>(end), error);
  }

  {
    // What was written, read back as the stub reads it (and closed again
    // before it is renamed, which Windows refuses for an open file).
    StreamArchiveFile written(partial);
    const PayloadVerdict verdict = CheckPayload(written);
    for (const PayloadFinding& r : verdict.refusals) Refused(r);
    const ReadBackComparison comparison = CompareReadBack(declared, ReadBack(written));
    for (const std::string& failure : comparison.failures) Say("verification failed: " + failure);
    if (!verdict.refusals.empty() || !comparison.failures.empty()) return 1;
  }

  fs::permissions(partial, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, error);
  fs::rename(partial, request.output, error);
  if (error) {
    Say(Cannot("write", request.output, error.message()));
    return 1;
  }
  cleanup.Keep();
  Tell("wrote " + Shown(request.output) + ": " + Count(declared.size(), "entry", "entries") + ", " +
       std::to_string(fs::file_size(request.output, error)) + " bytes (stub " + std::to_string(stub.Size()) + ")");
  return 0;
}

int Check(const fs::path& path) {
  StreamArchiveFile file(path);
  if (!file) {
    Say(Cannot("read", path, std::strerror(errno)));
    return 1;
  }
  bool is_signed = false;
  if (const std::string refusal = SelfExtractorRefusal(file, is_signed); !refusal.empty()) {
    Say("check failed: " + Shown((path)) + ": " + refusal);
    return 1;
  }
  const std::uint64_t size = file.Size(), signed_length = BytesBeforeCertificateTable(file);
  if (g_verbosity != Verbosity::kQuiet) {
    std::printf("%s: %llu bytes, ", Shown((path)).c_str(), static_cast<unsigned long long>(size));
    if (is_signed)
      std::printf("signed: the archive is read from the first %llu bytes, before the certificate table\n",
                  static_cast<unsigned long long>(signed_length));
    else
      std::printf("not signed\n");
  }
  const PayloadVerdict verdict = CheckPayload(file);
  for (const PayloadFinding& w : verdict.warnings) Warn("entry '" + Escaped(w.entry) + "': " + w.rule);
  for (const PayloadFinding& r : verdict.refusals) Refused(r);
  const ReadBackComparison comparison = CompareReadBack(verdict.entries, ReadBack(file));
  for (std::size_t i = 0; i < verdict.entries.size() && g_verbosity != Verbosity::kQuiet; ++i) {
    const PayloadEntry& entry = verdict.entries[i];
    std::printf("  %-40s %12llu  crc %08x  %s\n", Escaped(entry.name).c_str(), static_cast<unsigned long long>(entry.size),
                static_cast<unsigned>(entry.crc), comparison.intact[i] ? "ok" : "FAILED");
  }
  for (const std::string& failure : comparison.failures) Say("check failed: " + failure);
  const bool ok = verdict.refusals.empty() && comparison.failures.empty();
  if (g_verbosity != Verbosity::kQuiet)
    std::printf("%s: %s\n", Count(verdict.entries.size(), "entry", "entries").c_str(),
                ok ? "all intact, as the stub unpacks them" : "FAILED");
  return ok ? 0 : 1;
}

// A time for --mtime or SOURCE_DATE_EPOCH: whole seconds since 1970 that a
// DOS date can hold.
bool ParseEpoch(const char* text, std::int64_t& value) {
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text, &end, 10);
  if (!*text || *end || errno == ERANGE || parsed < kFirstDosInstant || parsed > kLastDosInstant) return false;
  value = parsed;
  return true;
}

enum LongOnly { kStub = 256, kMtime, kVersion };

}  // namespace

int main(int argc, char** argv) {
  const bool checking = argc > 1 && std::strcmp(argv[1], "check") == 0;
  if (checking) {
    --argc;
    ++argv;
  }
  // getopt's messages name the tool, wherever it was started from.
  argv[0] = const_cast<char*>("mrvsfx-pack");
  static const option kOptions[] = {{"output", required_argument, nullptr, 'o'}, {"stub", required_argument, nullptr, kStub},
                                    {"mtime", required_argument, nullptr, kMtime}, {"quiet", no_argument, nullptr, 'q'},
                                    {"verbose", no_argument, nullptr, 'v'},        {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, kVersion},   {nullptr, 0, nullptr, 0}};
  PackRequest request;
  std::string stub, output, mtime_text;
  bool mtime_given = false;
  for (int option; (option = getopt_long(argc, argv, "o:qvh", kOptions, nullptr)) != -1;) {
    switch (option) {
      case 'o': output = optarg; break;
      case kStub: stub = optarg; break;
      case kMtime: mtime_text = optarg; mtime_given = true; break;
      case 'q': g_verbosity = Verbosity::kQuiet; break;
      case 'v': g_verbosity = Verbosity::kVerbose; break;
      case 'h': std::fputs(kHelp, stdout); return 0;
      case kVersion: std::printf("mrvsfx-pack %s\n", MRV_VERSION); return 0;
      default:  // getopt has said what was wrong
        std::fputs("Try 'mrvsfx-pack --help' for more information.\n", stderr);
        return 2;
    }
  }
  const int operands = argc - optind;
  if (checking) {
    if (operands != 1) return UsageError(operands == 0 ? "check: missing FILE" : "check: takes one FILE");
    if (!output.empty() || !stub.empty() || mtime_given) return UsageError("check: takes no -o, --stub or --mtime");
    return Check(fs::path(argv[optind]));
  }
  if (operands == 0) return UsageError("missing PAYLOAD");
  if (operands > 1) return UsageError("one PAYLOAD only: unexpected '" + Escaped(argv[optind + 1]) + "'");
  if (output.empty()) return UsageError("missing -o OUTPUT");

  const char* epoch = mtime_given ? mtime_text.c_str() : std::getenv("SOURCE_DATE_EPOCH");
  if (epoch) {
    std::int64_t mtime = 0;
    if (!ParseEpoch(epoch, mtime))
      return UsageError(std::string(mtime_given ? "--mtime" : "SOURCE_DATE_EPOCH") + ": '" + Escaped(epoch) +
                        "' is no count of seconds from 1980-01-01 to 2107-12-31 (315532800 to 4354819199)");
    request.mtime = mtime;
  }
  request.payload = fs::path(argv[optind]);
  request.output = fs::path(output);
  request.stub = stub.empty() ? DefaultStub() : fs::path(stub);
  if (request.stub.empty()) {
    Say("no stub found beside the tool; name one with --stub");
    return 1;
  }
  return Pack(request);
}
