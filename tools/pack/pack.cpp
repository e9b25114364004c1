// mrvsfx-pack: writes a self-extractor, the stub followed by a payload ZIP,
// refusing any payload the stub would not unpack faithfully, and checks
// finished (possibly signed) self-extractors as the stub reads them.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/pack/file_archive.h"
#include "tools/pack/platform.h"
#include "tools/pack/payload_rules.h"
#include "tools/pack/read_back.h"
#include "tools/pack/stub_image.h"
#include "tools/pack/zip_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "usage: mrvsfx-pack [--stub FILE] [--mtime EPOCH] PAYLOAD -o OUTPUT\n"
    "       mrvsfx-pack check FILE\n"
    "\n"
    "Writes the self-extractor OUTPUT: the stub followed by the payload archive.\n"
    "PAYLOAD is a folder, whose files become the archive's entries, or a .zip.\n"
    "The payload must hold mrv.exe, the setup program, at its root.\n"
    "\n"
    "  --stub FILE    the stub to use (default: mrvsfx.exe installed with this tool\n"
    "                 in ../share/mrvsfx/, or beside it in a build tree)\n"
    "  --mtime EPOCH  date every entry at EPOCH (seconds since 1970, UTC) for a\n"
    "                 reproducible output; SOURCE_DATE_EPOCH does the same\n"
    "  -o OUTPUT      the self-extractor to write\n"
    "  check FILE     read FILE, a finished self-extractor, signed or not, as the\n"
    "                 stub does; list its entries and verdicts; exit 1 on a failure\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "Order of release: brand and build the stub, pack, sign the result, check it.\n";

// The output being written, removed when the tool is interrupted or fails.
class PartialOutput {
 public:
  explicit PartialOutput(const std::string& path) : path_(path) { RemoveOnInterrupt(path.c_str()); }
  ~PartialOutput() {
    RemoveOnInterrupt(nullptr);
    if (!kept_) std::remove(path_.c_str());
  }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

void Say(const std::string& text) { std::fprintf(stderr, "mrvsfx-pack: %s\n", text.c_str()); }

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void Refused(const PayloadFinding& finding) {
  if (finding.entry.empty()) Say("refused: " + finding.rule);
  else Say("refused: entry '" + Escaped(finding.entry) + "': " + finding.rule);
}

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
};

// The files of a payload folder, sorted by name, each checked against the
// stub's rules; false (having said why) when any is refused.
bool ListFolder(const fs::path& folder, std::vector<PayloadFile>& files) {
  bool ok = true;
  LandingFiles landing;
  std::error_code error;
  for (const fs::directory_entry& item : fs::directory_iterator(folder, error)) {
    const std::string name = Utf8(item.path().filename());
    const fs::file_status status = item.symlink_status(error);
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
    files.push_back({name, item.path()});
  }
  if (error) {
    Say("cannot read the payload folder: " + error.message());
    return false;
  }
  std::sort(files.begin(), files.end(), [](const PayloadFile& a, const PayloadFile& b) { return a.name < b.name; });
  if (!landing.HasSetup()) {
    Refused({"", "there is no mrv.exe at the root of the payload"});
    ok = false;
  }
  return ok;
}

// The DOS date of a file's modification time, in local time as the stub reads it.
std::uint32_t FileDate(const PayloadFile& file, bool& clamped) {
  std::error_code error;
  const auto written = fs::last_write_time(file.path, error);
  const auto system = std::chrono::file_clock::to_sys(written);
  return DosDateTime(std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count(), true,
                     clamped);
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

int Pack(const fs::path& stub_path, const fs::path& payload, const fs::path& output, const std::int64_t* mtime) {
  for (const fs::path& input : {stub_path, payload}) {
    if (SameFile(input, output)) {
      Say("refused: the output " + Utf8(output) + " is an input; it would be destroyed");
      return 1;
    }
  }
  const bool from_folder = fs::is_directory(payload);
  if (from_folder && SameFile(payload, output.parent_path().empty() ? "." : output.parent_path())) {
    Say("refused: the output " + Utf8(output) + " would land in the payload folder");
    return 1;
  }
  FileArchive stub(stub_path);
  if (!stub) {
    Say("cannot read the stub " + Utf8(stub_path) + " (build it with: cmake --build --preset win32 --target mrvsfx)");
    return 1;
  }
  if (const std::string rule = StubRefusal(stub); !rule.empty()) {
    Say("refused: the stub " + Utf8(stub_path) + ": " + rule);
    return 1;
  }

  std::vector<PayloadFile> files;
  std::vector<PayloadEntry> declared;
  if (from_folder) {
    if (!ListFolder(payload, files)) return 1;
  } else {
    FileArchive archive(payload);
    if (!archive) {
      Say("cannot read the payload " + Utf8(payload));
      return 1;
    }
    const PayloadVerdict verdict = CheckPayload(archive);
    for (const PayloadFinding& w : verdict.warnings) Say("warning: entry '" + Escaped(w.entry) + "': " + w.rule);
    for (const PayloadFinding& r : verdict.refusals) Refused(r);
    if (!verdict.refusals.empty()) return 1;
    declared = verdict.entries;
  }

  const fs::path partial = output.string() + ".partial";
  PartialOutput cleanup(partial.string());
  {
    std::fstream out(partial, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out || !CopyInto(out, stub_path)) {
      Say("cannot write " + Utf8(partial));
      return 1;
    }
    if (from_folder) {
      ZipWriter zip(out);
      for (const PayloadFile& file : files) {
        bool clamped = false;
        const std::uint32_t date = mtime ? DosDateTime(*mtime, false, clamped) : FileDate(file, clamped);
        if (clamped) Say("warning: entry '" + Escaped(file.name) + "': dated before 1980, stored as 1980-01-01");
        std::string error;
        if (!zip.AddFile(file.name, file.path, date, error)) {
          Say("entry '" + Escaped(file.name) + "': " + error);
          return 1;
        }
      }
      std::string error;
      if (!zip.Finish(error)) {
        Say(error);
        return 1;
      }
      declared = zip.entries();
    } else if (!CopyInto(out, payload)) {
      Say("cannot write " + Utf8(partial));
      return 1;
    }
    const std::streamoff end = out.tellp();
    out.flush();
    if (!out) {
      Say("cannot write " + Utf8(partial));
      return 1;
    }
    out.close();
    // A last entry stored over its deflated form leaves bytes past the end record.
    std::error_code error;
    fs::resize_file(partial, static_cast<std::uintmax_t>(end), error);
  }

  {
    // What was written, read back as the stub reads it (and closed again
    // before it is renamed, which Windows refuses for an open file).
    FileArchive written(partial);
    const PayloadVerdict verdict = CheckPayload(written);
    for (const PayloadFinding& r : verdict.refusals) Refused(r);
    const ReadBackComparison comparison = CompareReadBack(declared, ReadBack(written));
    for (const std::string& failure : comparison.failures) Say("verification failed: " + failure);
    if (!verdict.refusals.empty() || !comparison.failures.empty()) return 1;
  }

  std::error_code error;
  fs::permissions(partial, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, error);
  fs::rename(partial, output, error);
  if (error) {
    Say("cannot write " + Utf8(output) + ": " + error.message());
    return 1;
  }
  cleanup.Keep();
  Say("wrote " + Utf8(output) + ": " + std::to_string(declared.size()) + " entries, " +
      std::to_string(fs::file_size(output, error)) + " bytes (stub " + std::to_string(stub.Size()) + ")");
  return 0;
}

int Check(const fs::path& path) {
  FileArchive file(path);
  if (!file) {
    Say("cannot read " + Utf8(path));
    return 1;
  }
  const std::uint64_t size = file.Size(), signed_length = SignedLength(file);
  std::printf("%s: %llu bytes", Utf8(path).c_str(), static_cast<unsigned long long>(size));
  if (signed_length < size)
    std::printf(", signed: the archive is read from the first %llu bytes, before the certificate table",
                static_cast<unsigned long long>(signed_length));
  std::printf("\n");
  const PayloadVerdict verdict = CheckPayload(file);
  for (const PayloadFinding& w : verdict.warnings) Say("warning: entry '" + Escaped(w.entry) + "': " + w.rule);
  for (const PayloadFinding& r : verdict.refusals) Refused(r);
  const ReadBackComparison comparison = CompareReadBack(verdict.entries, ReadBack(file));
  for (std::size_t i = 0; i < verdict.entries.size(); ++i) {
    const PayloadEntry& entry = verdict.entries[i];
    std::printf("  %-40s %12llu  crc %08x  %s\n", Escaped(entry.name).c_str(), static_cast<unsigned long long>(entry.size),
                static_cast<unsigned>(entry.crc), comparison.intact[i] ? "ok" : "FAILED");
  }
  for (const std::string& failure : comparison.failures) Say("check failed: " + failure);
  const bool ok = verdict.refusals.empty() && comparison.failures.empty();
  std::printf("%zu entries: %s\n", verdict.entries.size(), ok ? "all intact, as the stub unpacks them" : "FAILED");
  return ok ? 0 : 1;
}

bool ParseEpoch(const char* text, std::int64_t& value) {
  char* end = nullptr;
  const long long parsed = std::strtoll(text, &end, 10);
  if (!*text || *end || parsed < 0) return false;
  value = parsed;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "check") == 0) return Check(fs::path(argv[2]));
  std::string stub, payload, output, mtime_text;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("mrvsfx-pack %s\n", MRV_VERSION);
      return 0;
    }
    if ((arg == "--stub" || arg == "-o" || arg == "--mtime") && i + 1 < argc) {
      (arg == "-o" ? output : arg == "--stub" ? stub : mtime_text) = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && payload.empty()) {
      payload = arg;
    } else {
      std::fprintf(stderr, "mrvsfx-pack: unexpected argument '%s'\n%s", Escaped(arg).c_str(), kUsage);
      return 2;
    }
  }
  if (payload.empty() || output.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::int64_t mtime = 0;
  const char* epoch = !mtime_text.empty() ? mtime_text.c_str() : std::getenv("SOURCE_DATE_EPOCH");
  if (epoch && !ParseEpoch(epoch, mtime)) {
    Say("the time " + Escaped(epoch) + " is no count of seconds since 1970");
    return 2;
  }
  const fs::path stub_path = stub.empty() ? DefaultStub() : fs::path(stub);
  if (stub_path.empty()) {
    Say("no stub found beside the tool; name one with --stub");
    return 1;
  }
  return Pack(stub_path, fs::path(payload), fs::path(output), epoch ? &mtime : nullptr);
}
