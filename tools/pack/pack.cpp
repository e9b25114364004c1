// The pack command: refuses any payload the stub would not unpack faithfully,
// writes the stub and the payload archive to a partial output, reads that back
// with the stub's own unpack routine, and only then puts it in place.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "base/stub_identity.h"
#include "tools/pack/platform/archive_file_stdio.h"
#include "tools/pack/commands.h"
#include "tools/pack/archive/compressor.h"
#include "tools/pack/options/dates.h"
#include "tools/pack/platform/file.h"
#include "tools/pack/payload/payload_rules.h"
#include "tools/pack/platform/platform.h"
#include "tools/pack/payload/read_back.h"
#include "tools/pack/payload/stub_image.h"
#include "tools/pack/archive/zip_writer.h"
#include "unpack/zip_format.h"

namespace fs = std::filesystem;

namespace {

std::string Cannot(const char* what, const fs::path& path, const std::string& reason) {
  return std::string("cannot ") + what + " " + Shown(path) + (reason.empty() ? "" : ": " + reason);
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

// The output being written, removed when the tool fails or is interrupted.
class PartialOutput {
 public:
  explicit PartialOutput(const fs::path& output) : path_(output) {
    path_ += ".partial";
    RemoveOnInterrupt(&path_);
  }
  ~PartialOutput() {
    RemoveOnInterrupt(nullptr);
    std::error_code error;
    if (!kept_) fs::remove(path_, error);
  }
  const fs::path& path() const { return path_; }
  void Keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

// The output may destroy no input, land in no payload folder, and replace
// nothing but a regular file, in a folder that is there.
std::string CheckOutputPlace(const Request& request, bool from_folder) {
  for (const fs::path& input : {request.stub, request.payload}) {
    if (SameFile(input, request.output)) return "refused: the output " + Shown(request.output) + " is an input; it would be destroyed";
  }
  const fs::path parent = request.output.parent_path().empty() ? "." : request.output.parent_path();
  if (from_folder && SameFile(request.payload, parent))
    return "refused: the output " + Shown(request.output) + " would land in the payload folder";
  std::error_code error;
  const fs::file_status status = fs::status(request.output, error);
  if (fs::exists(status) && !fs::is_regular_file(status))
    return "refused: the output " + Shown(request.output) + " exists and is no regular file";
  if (!fs::is_directory(parent, error)) return Cannot("write", request.output, std::strerror(ENOENT));
  return "";
}

std::string CheckStub(const fs::path& stub) {
  std::string error;
  StdioArchiveFile file(stub, error);
  if (!file) return Cannot("read the stub", stub, error) + " (build it with: cmake --build --preset win32 --target mrvsfx)";
  if (const std::string rule = StubRefusal(file); !rule.empty()) return "refused: the stub " + Shown(stub) + ": " + rule;
  return "";
}

// The seconds since 1970 of a file's modification time.
std::int64_t ModificationTime(const fs::path& path) {
  std::error_code error;
  const auto written = fs::last_write_time(path, error);
  const auto system = std::chrono::file_clock::to_sys(written);
  return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

// The DOS date of an entry: `mtime` in UTC, else the file's modification time
// in local time as the stub reads it, clamped to what a DOS date holds.
std::uint32_t EntryDate(const std::string& name, const fs::path& path, const Request& request, Outcome& outcome) {
  DateClamp clamped;
  const std::uint32_t date = request.mtime ? DosDateOf(*request.mtime, false, clamped)
                                           : DosDateOf(ModificationTime(path), true, clamped);
  if (clamped == DateClamp::kBefore1980)
    outcome.warnings.push_back("entry '" + Escaped(name) + "': dated before 1980, stored as 1980-01-01 00:00:00");
  if (clamped == DateClamp::kAfter2107)
    outcome.warnings.push_back("entry '" + Escaped(name) + "': dated after 2107, stored as 2107-12-31 23:59:58");
  return date;
}

// The rule a folder's item breaks; empty when it is a file the stub takes.
std::string ItemRefusal(const fs::directory_entry& item, const std::string& name, LandingFiles& landing) {
  std::error_code error;
  const fs::file_status status = item.symlink_status(error);
  if (fs::is_symlink(status)) return "a symbolic link: links are never followed, pack the file itself";
  if (fs::is_directory(status)) return "a sub-folder: the self-extractor unpacks every file flat into one folder";
  if (!fs::is_regular_file(status)) return "not a regular file";
  if (std::string rule = NameRefusal(name); !rule.empty()) return rule;
  return landing.Claim(name);
}

// The files of a payload folder, sorted by name, each checked against the
// stub's rules and dated.
void ListFolder(const Request& request, std::vector<PayloadFile>& files, Outcome& outcome) {
  LandingFiles landing;
  std::error_code error;
  for (const fs::directory_entry& item : fs::directory_iterator(request.payload, error)) {
    const std::string name = Utf8Of(item.path().filename());
    if (const std::string rule = ItemRefusal(item, name, landing); !rule.empty()) {
      outcome.errors.push_back(Refused({name, rule}));
      continue;
    }
    std::error_code size_error;
    files.push_back({name, item.path(), item.file_size(size_error), 0});
  }
  if (error) {
    outcome.errors.push_back(Cannot("read the payload folder", request.payload, error.message()));
    return;
  }
  std::sort(files.begin(), files.end(), [](const PayloadFile& a, const PayloadFile& b) { return a.name < b.name; });
  bool after_2038 = false;
  for (PayloadFile& file : files) {
    file.dos_date = EntryDate(file.name, file.path, request, outcome);
    after_2038 = after_2038 || !StubCanStamp(file.dos_date);
  }
  if (after_2038)
    outcome.warnings.push_back(
        "entries dated after 2038-01-19 keep the time they are unpacked at: the self-extractor cannot stamp them");
  if (!landing.HasSetup()) outcome.errors.push_back(Refused({"", std::string("there is no ") + kSetupProgram + " at the root of the payload"}));
}

// The entries of a payload archive that the stub would unpack faithfully.
void CheckArchivePayload(const fs::path& payload, std::vector<PayloadEntry>& declared, Outcome& outcome) {
  std::string error;
  StdioArchiveFile archive(payload, error);
  if (!archive) {
    outcome.errors.push_back(Cannot("read the payload", payload, error));
    return;
  }
  const StubImage image = ReadStubImage(archive);
  if (image.refusal.empty() && archive.Size() > image.image_end) {
    outcome.errors.push_back("refused: the payload " + Shown(payload) +
                             " is a finished self-extractor: pack its folder or its archive instead");
    return;
  }
  const PayloadVerdict verdict = CheckPayload(archive);
  for (const PayloadFinding& w : verdict.warnings) outcome.warnings.push_back(Described(w));
  for (const PayloadFinding& r : verdict.refusals) outcome.errors.push_back(Refused(r));
  declared = verdict.entries;
}

std::string CopyInto(File& out, const fs::path& path, std::uint64_t& copied) {
  File in;
  if (std::string error = in.Open(path, File::Mode::kRead); !error.empty()) return error;
  std::vector<char> buffer(kPieceSize);
  copied = 0;
  for (std::size_t got = buffer.size(); got == buffer.size();) {
    if (std::string error = in.Read(buffer.data(), buffer.size(), got); !error.empty()) return error;
    if (std::string error = out.Write(buffer.data(), got); !error.empty()) return error;
    copied += got;
  }
  return "";
}

// The stub, then the payload archive: written from the folder's files, or the
// archive copied with its offsets counted from the file's start. `end` is
// where the archive ends.
std::string WriteSelfExtractor(const Request& request, const fs::path& stub, bool from_folder,
                               const std::vector<PayloadFile>& files, const fs::path& partial,
                               const PackProgress& progress, std::vector<PayloadEntry>& declared, Outcome& outcome) {
  File out;
  if (std::string error = out.Open(partial, File::Mode::kReplace); !error.empty()) return Cannot("write", request.output, error);
  std::uint64_t stub_size = 0, end = 0;
  if (std::string error = CopyInto(out, stub, stub_size); !error.empty()) return Cannot("write", request.output, error);
  if (!from_folder) {
    std::uint64_t archive_size = 0;
    if (std::string error = CopyInto(out, request.payload, archive_size); !error.empty())
      return Cannot("write", request.output, error);
    end = stub_size + archive_size;
    if (std::string error = CountOffsetsFromFileStart(out, stub_size, end); !error.empty())
      return Cannot("write", request.output, error);
  } else {
    std::uint64_t total = 0, done = 0;
    for (const PayloadFile& file : files) total += file.size;
    ZipWriter zip(out, stub_size, request.level, request.threads ? request.threads : CoreCount());
    const auto read = [&](std::uint64_t bytes) {
      done += bytes;
      if (progress) progress(done, total);
    };
    if (std::string error = zip.AddFiles(files, read); !error.empty()) return error;
    if (std::string error = zip.Finish(end); !error.empty()) return error;
    declared = zip.Declared();
    for (const WrittenEntry& e : zip.entries())
      outcome.details.push_back("  " + Escaped(e.name) + ": " + (e.method == zip::kDeflated ? "deflated " : "stored ") +
                                std::to_string(e.size) + " -> " + std::to_string(e.packed) + " bytes");
  }
  if (std::string error = out.Close(); !error.empty()) return Cannot("write", request.output, error);
  // A last entry stored over its deflated form leaves bytes past the end record.
  std::error_code error;
  fs::resize_file(partial, end, error);
  return error ? Cannot("write", request.output, error.message()) : "";
}

// What was written, read back as the stub reads it (and closed again before
// it is renamed, which Windows refuses for an open file).
void VerifyOutput(const fs::path& partial, const std::vector<PayloadEntry>& declared, Outcome& outcome) {
  std::string error;
  StdioArchiveFile written(partial, error);
  if (!written) {
    outcome.errors.push_back("verification failed: cannot read the output back: " + error);
    return;
  }
  const PayloadVerdict verdict = CheckPayload(written);
  for (const PayloadFinding& r : verdict.refusals) outcome.errors.push_back(Refused(r));
  const ReadBackComparison comparison = CompareReadBack(declared, ReadBack(written));
  for (const std::string& failure : comparison.failures) outcome.errors.push_back("verification failed: " + failure);
}

std::string PutInPlace(const fs::path& partial, const fs::path& output) {
  std::error_code error;
  fs::permissions(partial, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, error);
  if (error) return Cannot("write", output, error.message());
  fs::rename(partial, output, error);
  return error ? Cannot("write", output, error.message()) : "";
}

}  // namespace

Outcome Pack(const Request& request, const PackProgress& progress) {
  Outcome outcome;
  const auto fail = [&](std::string reason) {
    if (!reason.empty()) outcome.errors.push_back(std::move(reason));
    return outcome;
  };
  std::error_code error;
  const bool from_folder = fs::is_directory(request.payload, error);
  if (!from_folder && !fs::exists(request.payload, error))
    return fail(Cannot("read the payload", request.payload, std::strerror(ENOENT)));
  const fs::path stub = request.stub.empty() ? DefaultStub() : request.stub;
  if (stub.empty()) return fail("no stub found beside the tool; name one with --stub");
  if (std::string reason = CheckOutputPlace(request, from_folder); !reason.empty()) return fail(reason);
  if (std::string reason = CheckStub(stub); !reason.empty()) return fail(reason);

  std::vector<PayloadFile> files;
  std::vector<PayloadEntry> declared;
  if (from_folder) ListFolder(request, files, outcome);
  else CheckArchivePayload(request.payload, declared, outcome);
  if (!outcome.errors.empty()) return outcome;

  PartialOutput partial(request.output);
  if (std::string reason = WriteSelfExtractor(request, stub, from_folder, files, partial.path(), progress, declared, outcome);
      !reason.empty())
    return fail(reason);
  VerifyOutput(partial.path(), declared, outcome);
  if (!outcome.errors.empty()) return outcome;
  if (std::string reason = PutInPlace(partial.path(), request.output); !reason.empty()) return fail(reason);
  partial.Keep();

  const std::uint64_t stub_size = fs::file_size(stub, error), size = fs::file_size(request.output, error);
  outcome.summary = "wrote " + Shown(request.output) + ": " + std::to_string(declared.size()) +
                    (declared.size() == 1 ? " entry, " : " entries, ") + std::to_string(size) + " bytes (stub " +
                    std::to_string(stub_size) + ")";
  return outcome;
}
