// The pack command: refuses any payload the stub would not unpack faithfully,
// writes the stub, the release's choices and the payload archive to a partial
// output, reads that back with the stub's own reader and unpack routine, and
// only then puts it in place.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "base/stub_identity.h"
#include "base/utf8.h"
#include "tools/pack/archive/compressor.h"
#include "tools/pack/archive/zip_writer.h"
#include "tools/pack/commands.h"
#include "tools/pack/options/dates.h"
#include "tools/pack/payload/payload_rules.h"
#include "tools/pack/payload/read_back.h"
#include "tools/pack/payload/stub_image.h"
#include "tools/pack/platform/archive_file_stdio.h"
#include "tools/pack/platform/file.h"
#include "tools/pack/platform/platform.h"
#include "unpack/archive_file_memory.h"
#include "unpack/settings_record.h"
#include "unpack/unpack.h"
#include "unpack/zip_format.h"

namespace fs = std::filesystem;

namespace {

std::string Cannot(const char* what, const fs::path& path, const std::string& reason) {
  return std::string("cannot ") + what + " " + Shown(path) + (reason.empty() ? "" : ": " + reason);
}

// Where the tool looks for its stub: installed beside it, or in its build tree.
std::vector<fs::path> StubPlaces() {
  const fs::path folder = ToolPath().parent_path();
  return {folder / ".." / "share" / "mrvsfx" / "mrvsfx.exe", folder / "mrvsfx.exe", folder / "stub" / "mrvsfx.exe",
          folder / ".." / "win32" / "mrvsfx.exe"};
}

fs::path DefaultStub() {
  for (const fs::path& candidate : StubPlaces()) {
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate.lexically_normal();
  }
  return {};
}

// Whether the tool runs from its build tree, where the stub is built beside it.
bool InBuildTree() {
  std::error_code error;
  return fs::exists(ToolPath().parent_path() / "CMakeCache.txt", error);
}

// Whether two paths name the same file, the second perhaps not there yet.
bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  if (fs::exists(b, error)) return fs::equivalent(a, b, error);
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

// Whether `path` lies in the folder `folder` or below it.
bool Below(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  const fs::path whole = fs::weakly_canonical(path, error), base = fs::weakly_canonical(folder, error);
  const auto [mismatch, rest] = std::mismatch(base.begin(), base.end(), whole.begin(), whole.end());
  return mismatch == base.end();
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
std::string CheckOutputPlace(const Request& request, const fs::path& stub, bool from_folder) {
  for (const fs::path& input : {stub, request.payload}) {
    if (SameFile(input, request.output)) return "refused: the output " + Shown(request.output) + " is an input; it would be destroyed";
  }
  const fs::path parent = request.output.parent_path().empty() ? "." : request.output.parent_path();
  if (from_folder && Below(parent, request.payload))
    return "refused: the output " + Shown(request.output) + " would land in the payload folder";
  std::error_code error;
  const fs::file_status status = fs::status(request.output, error);
  if (fs::exists(status) && !fs::is_regular_file(status))
    return "refused: the output " + Shown(request.output) + " exists and is no regular file";
  if (!fs::is_directory(parent, error)) return Cannot("write", request.output, std::strerror(ENOENT));
  return "";
}

// The stub, checked; `reads_settings` tells whether it takes a settings
// record and names in UTF-8.
std::string CheckStub(const fs::path& stub, bool named, bool& reads_settings) {
  std::string error;
  StdioArchiveFile file(stub, error);
  if (!file) {
    // A user names the stub that is missing; a build tree has its own.
    const std::string hint = named ? "" : InBuildTree() ? " (build it with: cmake --build --preset win32 --target mrvsfx)"
                                                        : " (reinstall mrvsfx-pack, or name a stub with --stub)";
    return Cannot("read the stub", stub, error) + hint;
  }
  if (const std::string rule = StubRefusal(file); !rule.empty()) return "refused: the stub " + Shown(stub) + ": " + rule;
  reads_settings = ReadsSettings(file);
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
std::uint32_t DateOf(const std::string& name, const fs::path& path, const Request& request, Outcome& outcome) {
  DateClamp clamped;
  const std::uint32_t date = request.mtime ? DosDateOf(*request.mtime, false, clamped)
                                           : DosDateOf(ModificationTime(path), true, clamped);
  if (clamped == DateClamp::kBefore1980)
    outcome.warnings.push_back("entry '" + Escaped(name) + "': dated before 1980, stored as 1980-01-01 00:00:00");
  if (clamped == DateClamp::kAfter2107)
    outcome.warnings.push_back("entry '" + Escaped(name) + "': dated after 2107, stored as 2107-12-31 23:59:58");
  return date;
}

// What a payload folder holds, for the archive: its files and folders.
struct FolderPayload {
  std::vector<PayloadFile> items;
  bool tree = false, utf8_names = false;
};

// The rule an item of a payload folder breaks before its name is judged;
// empty when it is a file or folder the stub takes.
std::string ItemRefusal(const fs::directory_entry& item, const std::string& name) {
  std::error_code error;
  const fs::file_status status = item.symlink_status(error);
  if (fs::is_symlink(status)) return "a symbolic link: links are never followed, pack the file itself";
  if (!fs::is_regular_file(status) && !fs::is_directory(status)) return "not a regular file";
  if (!IsStrictUtf8(name)) return "its name is no UTF-8: Windows cannot spell it";
  if (name.find('\\') != std::string::npos) return "a backslash in its name, which Windows takes for a folder's separator";
  return "";
}

// The files and folders of a payload folder, sorted by name, each checked
// against the stub's rules and dated.
void ListFolder(const Request& request, FolderPayload& payload, Outcome& outcome) {
  std::error_code error;
  fs::recursive_directory_iterator walk(request.payload, error), end;
  for (; !error && walk != end; walk.increment(error)) {
    const fs::directory_entry& item = *walk;
    const std::u8string relative = item.path().lexically_relative(request.payload).generic_u8string();
    std::string name(relative.begin(), relative.end());
    if (const std::string rule = ItemRefusal(item, name); !rule.empty()) {
      outcome.errors.push_back(Refused({name, rule}));
      if (item.is_directory(error)) walk.disable_recursion_pending();
      continue;
    }
    std::error_code size_error;
    const bool folder = item.is_directory(size_error);
    payload.tree = payload.tree || folder;
    payload.utf8_names = payload.utf8_names || !IsAscii(name);
    if (folder) name += '/';
    payload.items.push_back({name, item.path(), folder ? 0 : item.file_size(size_error), 0});
  }
  if (error) {
    outcome.errors.push_back(Cannot("read the payload folder", request.payload, error.message()));
    return;
  }
  std::sort(payload.items.begin(), payload.items.end(),
            [](const PayloadFile& a, const PayloadFile& b) { return a.name < b.name; });
  LandingFiles landing;
  bool after_2038 = false;
  for (PayloadFile& item : payload.items) {
    if (std::string rule = NameRefusal(item.name, {!IsAscii(item.name), payload.tree}); !rule.empty()) {
      outcome.errors.push_back(Refused({item.name, rule}));
      continue;
    }
    if (std::string rule = landing.Claim(item.name); !rule.empty()) outcome.errors.push_back(Refused({item.name, rule}));
    item.dos_date = DateOf(item.name, item.path, request, outcome);
    after_2038 = after_2038 || !StubCanStamp(item.dos_date);
  }
  if (after_2038)
    outcome.warnings.push_back(
        "entries dated after 2038-01-19 keep the time they are unpacked at: the self-extractor cannot stamp them");
  if (!landing.HasSetup()) outcome.errors.push_back(Refused({"", std::string("there is no ") + kSetupProgram + " at the root of the payload"}));
}

// Why the setup program in `image` cannot be started where the stub runs;
// a warning of where it cannot goes with the outcome's.
void CheckSetup(ArchiveFile& image, Outcome& outcome) {
  std::string warning;
  if (const std::string rule = SetupRefusal(image, warning); !rule.empty())
    outcome.errors.push_back(Refused({kSetupProgram, rule}));
  if (!warning.empty()) outcome.warnings.push_back(Described({kSetupProgram, warning}));
}

// The entries of a payload archive that the stub would unpack faithfully.
PayloadVerdict CheckArchivePayload(const fs::path& payload, Outcome& outcome) {
  std::string error;
  StdioArchiveFile archive(payload, error);
  if (!archive) {
    outcome.errors.push_back(Cannot("read the payload", payload, error));
    return {};
  }
  const StubImage image = ReadStubImage(archive);
  if (image.refusal.empty() && archive.Size() > image.image_end) {
    outcome.errors.push_back("refused: the payload " + Shown(payload) +
                             " is a finished self-extractor: pack its folder or its archive instead");
    return {};
  }
  PayloadVerdict verdict = CheckPayload(archive);
  for (const PayloadFinding& w : verdict.warnings) outcome.warnings.push_back(Described(w));
  for (const PayloadFinding& r : verdict.refusals)
    outcome.errors.push_back(r.entry.empty() ? "refused: the payload " + Shown(payload) + ": " + r.rule : Refused(r));
  return verdict;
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

// The stub, the settings record, then the payload archive: written from the
// folder's files, or the archive copied with its offsets counted from the
// file's start (and its entries re-dated where a date was given). `end` is
// where the archive ends.
std::string WriteSelfExtractor(const Request& request, const fs::path& stub, const std::string& record,
                               const FolderPayload* folder, const fs::path& partial, const PackProgress& progress,
                               std::vector<PayloadEntry>& declared, Outcome& outcome) {
  File out;
  if (std::string error = out.Open(partial, File::Mode::kReplace); !error.empty()) return Cannot("write", request.output, error);
  std::uint64_t stub_size = 0, end = 0;
  if (std::string error = CopyInto(out, stub, stub_size); !error.empty()) return Cannot("write", request.output, error);
  if (std::string error = out.Write(record.data(), record.size()); !error.empty())
    return Cannot("write", request.output, error);
  const std::uint64_t start = stub_size + record.size();
  if (!folder) {
    std::uint64_t archive_size = 0;
    if (std::string error = CopyInto(out, request.payload, archive_size); !error.empty())
      return Cannot("write", request.output, error);
    end = start + archive_size;
    std::optional<EntryDate> date;
    if (request.mtime) {
      DateClamp clamped;
      date = EntryDate{DosDateOf(*request.mtime, false, clamped), *request.mtime};
    }
    if (std::string error = TakeArchive(out, start, end, date); !error.empty())
      return error.rfind("refused: ", 0) == 0 ? error : Cannot("write", request.output, error);
  } else {
    std::uint64_t total = 0, done = 0;
    for (const PayloadFile& file : folder->items) total += file.size;
    ZipWriter zip(out, start, request.level, request.threads ? request.threads : CoreCount());
    const auto read = [&](std::uint64_t bytes) {
      done += bytes;
      if (progress) progress(done, total);
    };
    if (std::string error = zip.AddFiles(folder->items, read); !error.empty()) return error;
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

// Whether two sets of choices are the same.
bool SameSettings(const Settings& a, const Settings& b) {
  for (const SettingsField& field : kSettingsFields) {
    if (field.text ? a.*(field.text) != b.*(field.text) : a.*(field.choice) != b.*(field.choice)) return false;
  }
  return true;
}

// What was written, read back as the stub reads it (and closed again before
// it is renamed, which Windows refuses for an open file).
void VerifyOutput(const fs::path& partial, const Settings& settings, const std::vector<PayloadEntry>& declared,
                  Outcome& outcome) {
  std::string error;
  StdioArchiveFile written(partial, error);
  if (!written) {
    outcome.errors.push_back("verification failed: cannot read the output back: " + error);
    return;
  }
  std::vector<unsigned char> record(kLongestSettingsRecord);
  Settings recorded;
  const SettingsFound found = ReadSettings(written, record.data(), recorded);
  if (found == SettingsFound::kDamaged || !SameSettings(recorded, settings))
    outcome.errors.push_back("verification failed: the settings do not read back as they were written");
  const PayloadVerdict verdict = CheckPayload(written);
  for (const PayloadFinding& r : verdict.refusals) outcome.errors.push_back(Refused(r));
  const ReadBack read = ReadBackArchive(written, settings.keep_folders ? UnpackWithFolders : UnpackFlat);
  const ReadBackComparison comparison = CompareReadBack(declared, read);
  for (const std::string& failure : comparison.failures) outcome.errors.push_back("verification failed: " + failure);
  MemoryArchiveFile head(read.setup_head.data(), read.setup_head.size());
  if (comparison.failures.empty()) CheckSetup(head, outcome);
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
  if (stub.empty())
    return fail(std::string("no stub found beside the tool; ") +
                (InBuildTree() ? "build it (cmake --build --preset win32 --target mrvsfx) or " : "reinstall mrvsfx-pack or ") +
                "name one with --stub");
  if (std::string reason = CheckOutputPlace(request, stub, from_folder); !reason.empty()) return fail(reason);
  bool reads_settings = false;
  if (std::string reason = CheckStub(stub, !request.stub.empty(), reads_settings); !reason.empty()) return fail(reason);
  if (!from_folder && request.level_given)
    return fail("refused: a compression level for the .zip payload " + Shown(request.payload) +
                ": it is copied as it is, each entry compressed as it was; pack its folder to choose a level");
  if (!request.mtime_note.empty()) outcome.warnings.push_back(request.mtime_note);

  FolderPayload folder;
  std::vector<PayloadEntry> declared;
  bool tree, utf8_names;
  if (from_folder) {
    ListFolder(request, folder, outcome);
    tree = folder.tree;
    utf8_names = folder.utf8_names;
    // The setup program is judged before anything is compressed.
    std::string open_error;
    StdioArchiveFile setup(request.payload / kSetupProgram, open_error);
    if (setup && outcome.errors.empty()) CheckSetup(setup, outcome);
  } else {
    const PayloadVerdict verdict = CheckArchivePayload(request.payload, outcome);
    declared = verdict.entries;
    tree = verdict.tree;
    utf8_names = verdict.utf8_names;
  }
  if (!outcome.errors.empty()) return outcome;

  Settings settings;
  settings.keep_folders = tree;
  settings.title = request.title;
  settings.german_title = request.german_title;
  settings.message = request.message;
  settings.german_message = request.german_message;
  settings.pass_arguments = request.pass_arguments;
  settings.pass_exit_code = request.pass_exit_code;
  settings.self_path = request.self_path;
  const std::string record = SettingsRecord(settings);
  if ((!record.empty() || utf8_names) && !reads_settings)
    return fail("refused: the stub " + Shown(stub) + " is older than this tool: it would ignore the " +
                (!record.empty() ? "choices recorded for it (folders, window texts, hand-over)" : "names in UTF-8") +
                "; use the stub of this release");

  PartialOutput partial(request.output);
  if (std::string reason = WriteSelfExtractor(request, stub, record, from_folder ? &folder : nullptr, partial.path(),
                                              progress, declared, outcome);
      !reason.empty())
    return fail(reason);
  VerifyOutput(partial.path(), settings, declared, outcome);
  if (!outcome.errors.empty()) return outcome;
  if (std::string reason = PutInPlace(partial.path(), request.output); !reason.empty()) return fail(reason);
  partial.Keep();

  const std::uint64_t stub_size = fs::file_size(stub, error), size = fs::file_size(request.output, error);
  outcome.summary = "wrote " + Shown(request.output) + ": " + std::to_string(declared.size()) +
                    (declared.size() == 1 ? " entry, " : " entries, ") + std::to_string(size) + " bytes (stub " +
                    std::to_string(stub_size) + ")";
  return outcome;
}
