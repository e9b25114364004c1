// The rules a payload archive must meet for the stub to unpack it faithfully.

#include "tools/pack/payload/payload_rules.h"

#include <cstdio>

#include "base/stub_identity.h"
#include "base/utf8.h"
#include "tools/pack/platform/platform.h"
#include "unpack/date_value.h"
#include "unpack/entry_name.h"
#include "unpack/pe_image.h"
#include "unpack/unpack.h"
#include "unpack/zip_format.h"

namespace {

std::uint32_t Read16(const std::string& b, std::size_t at) { return GetLittleEndian(b, at, 2); }
std::uint32_t Read32(const std::string& b, std::size_t at) { return GetLittleEndian(b, at, 4); }

// ReadAt may return fewer bytes than asked, so the read loops until `length` arrives or a read
// returns 0. The string is then shrunk to what was read, so a short file yields a shorter result,
// and callers bound their work by its size rather than by `length`.
std::string ReadBytes(ArchiveFile& file, std::uint64_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    const std::uint32_t count = file.ReadAt(offset + done, bytes.data() + done, static_cast<std::uint32_t>(length - done));
    if (count == 0) break;
    done += count;
  }
  bytes.resize(done);
  return bytes;
}

// Used by both ZIP64 checks on the end record: a locator in front of it, and placeholder values
// inside it.
constexpr char kNoZip64[] = "ZIP64 archives are not supported";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The components of `name` between its separators, a folder entry's ending
// one not counted.
std::vector<std::string_view> Components(std::string_view name) {
  // Dropping one trailing separator makes "a/b/" give {"a", "b"} rather than a last empty part. A
  // leading or doubled separator still gives an empty part: "/x" gives {"", "x"}, which
  // NameRefusal refuses. An empty name gives {""}.
  if (!name.empty() && IsSeparator(name.back())) name.remove_suffix(1);
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    parts.push_back(name.substr(start, end - start));
    if (end == name.size()) return parts;
    start = end + 1;
  }
}

// How many UTF-16 units the wide calls take `text` in.
std::size_t Utf16Length(std::string_view text, bool utf8) {
  // Without UTF-8, each byte counts as one unit.
  if (!utf8) return text.size();
  std::size_t units = 0;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Continuation bytes (10xxxxxx) add nothing. "é" (C3 A9) counts 1, and a four-byte character
    // (lead F0 to F4) counts 2, as it takes a surrogate pair.
    if ((byte & 0xC0) != 0x80) ++units;  // a character's first byte
    if (byte >= 0xF0) ++units;           // beyond the BMP: two units
  }
  return units;
}

// The end-of-central-directory record as the stub finds it.
struct EndRecord {
  // The offset of the record's signature from the start of the whole file, not from the start of
  // the archive.
  std::uint64_t at = 0;  // in the file
  std::uint32_t count = 0, directory_size = 0;
};

// Finds the end record (the last one within minizip's reach, looking a little
// further to say so when a long comment puts it out of reach) and checks it.
// False when there is no archive to go on with.
bool CheckEndRecord(ArchiveFile& file, EndRecord& found, PayloadVerdict& verdict) {
  const std::uint64_t length = BytesBeforeCertificateTable(file);
  // Searching twice the reach lets a record that lies beyond the reach be reported as out of reach
  // rather than as missing. A file shorter than the window is read whole: a length of 1,000 gives
  // a tail_size of 1,000 and a tail_start of 0.
  const std::uint64_t reach = 2 * zip::end::kSearchReach;
  const std::size_t tail_size = static_cast<std::size_t>(length < reach ? length : reach);
  const std::uint64_t tail_start = length - tail_size;
  const std::string tail = ReadBytes(file, tail_start, tail_size);
  const std::size_t end = zip::FindLastEndRecord(tail);
  if (end == std::string::npos) {
    verdict.Refuse("", "no end-of-central-directory record: not a ZIP archive");
    return false;
  }
  // tail.size() - end is how far the record starts from the end of the searched bytes. Going past
  // the reach is refused, but checking goes on, so the later findings are still collected.
  if (tail.size() - end > zip::end::kSearchReach)
    verdict.Refuse("", "the end-of-central-directory record is not within the last 65,535 bytes (over-long archive comment)");
  // A ZIP64 locator sits just before the end record. It is looked for only when the tail has room
  // for it in front of the record.
  if (end >= zip::kZip64LocatorSize && Read32(tail, end - zip::kZip64LocatorSize) == zip::kZip64LocatorSignature)
    verdict.Refuse("", kNoZip64);
  if (Read16(tail, end + zip::end::kDisk) != 0 || Read16(tail, end + zip::end::kDirectoryDisk) != 0)
    verdict.Refuse("", "archives on more than one disk are not supported");
  found.count = Read16(tail, end + zip::end::kCount);
  if (Read16(tail, end + zip::end::kCountHere) != found.count) verdict.Refuse("", "the end record's two entry counts differ");
  found.directory_size = Read32(tail, end + zip::end::kDirectorySize);
  const std::uint32_t directory_offset = Read32(tail, end + zip::end::kDirectoryOffset);
  // These placeholder values mean the real count or offset is held in a ZIP64 record.
  if (found.count == zip::kZip64Count || directory_offset == zip::kZip64Value) verdict.Refuse("", kNoZip64);
  found.at = tail_start + end;
  // The sum is taken in 64 bits so it cannot wrap: an offset of 4,000,000,000 plus a size of
  // 400,000,000 passes 2^32. Only this failure and a missing record return false, because the
  // directory cannot be read. Every other refusal lets the entries be checked as well.
  if (std::uint64_t{directory_offset} + found.directory_size > found.at) {
    verdict.Refuse("", "the central directory does not fit before the end record");
    return false;
  }
  return true;
}

// One record of the central directory, its name read as the stub reads it.
struct CentralRecord {
  // The record's offset within `directory`.
  std::size_t at;
  PayloadEntry entry;
  // Whether ReadEntryName read the name as UTF-8.
  bool utf8;
};

// Checks the central directory's record (known to fit) against what the stub
// unpacks faithfully, its names judged in the form `tree` says.
void CheckEntry(const std::string& directory, const CentralRecord& record, bool tree, LandingFiles& landing,
                PayloadVerdict& verdict) {
  const std::size_t at = record.at;
  const std::string& name = record.entry.name;
  // The extra field follows the fixed header and the name. CheckPayload has already checked the
  // record's whole length against directory.size().
  const std::string extra = directory.substr(at + zip::central::kSize + Read16(directory, at + zip::central::kNameLength),
                                             Read16(directory, at + zip::central::kExtraLength));
  const std::uint32_t packed = Read32(directory, at + zip::central::kPackedSize);
  const std::uint32_t size = Read32(directory, at + zip::central::kSize32);
  const std::uint32_t method = Read16(directory, at + zip::central::kMethod);
  // Each extra block is a 4-byte header (id, then data length) followed by its data. The walk
  // stops once fewer than 4 bytes remain, and each ZIP64 block found adds a refusal.
  for (std::size_t e = 0; e + 4 <= extra.size(); e += 4 + Read16(extra, e + 2)) {
    if (Read16(extra, e) == zip::kExtraZip64) verdict.Refuse(name, "ZIP64 entries are not supported");
  }
  if (packed == zip::kZip64Value || size == zip::kZip64Value) verdict.Refuse(name, "ZIP64 entries are not supported");
  if (Read16(directory, at + zip::central::kFlags) & zip::kFlagEncrypted)
    verdict.Refuse(name, "encrypted entries are not supported");
  if (method != zip::kStored && method != zip::kDeflated)
    verdict.Refuse(name, "only stored and deflated entries are supported (method " + std::to_string(method) + ")");
  // A refused name returns before it claims any landing, so it cannot collide with later entries.
  // This return also keeps `name` non-empty for the name.back() below.
  if (const std::string rule = NameRefusal(name, {record.utf8, tree}); !rule.empty()) {
    verdict.Refuse(name, rule);
    return;
  }
  if (IsSeparator(name.back()) && size != 0) verdict.Refuse(name, "a folder entry that holds data");
  // Claims follow the directory's order. Of two names that land on one place, the first keeps it
  // and the later one is refused.
  if (const std::string rule = landing.Claim(name); !rule.empty()) verdict.Refuse(name, rule);
  // An unstampable date is only a warning: the file is still unpacked.
  if (!StubCanStamp(Read32(directory, at + zip::central::kDosTime)))
    verdict.warnings.push_back({name, "its date cannot be stamped; the file keeps the time of unpacking"});
}

// `name` as Windows lands it: each component without its trailing dots and
// spaces, its letters folded; "/" between them.
std::string LandingKey(const std::vector<std::string_view>& components, std::size_t count) {
  std::string key;
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view component = components[i];
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.remove_suffix(1);
    if (i > 0) key += '/';
    key += FoldedAsWindowsDoes(component);
  }
  return key;
}

// The first `count` components of `name` as it spells them.
std::string Spelt(const std::vector<std::string_view>& components, std::size_t count) {
  std::string spelt;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) spelt += '/';
    spelt += components[i];
  }
  return spelt;
}

}  // namespace

// The stub drops the seconds of an entry's date.
bool StubCanStamp(std::uint32_t dos) {
  const zip::DosFields date = zip::DecodeDosTime(dos);
  // The seconds are passed as 0. The result is false only where MakeDateValue returns
  // kInvalidDate.
  return MakeDateValue(date.year, date.month, date.day, date.hour, date.minute, 0) != kInvalidDate;
}

std::string NameRefusal(std::string_view name, const NameForm& form) {
  if (name.empty()) return "the empty name names no file";
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "names with control characters are no file names on Windows";
  }
  const bool ascii = IsAscii(name);
  // This runs after the control-character check and before the strict UTF-8 check. By the time the
  // trim, length and component checks run, the name is well-formed text.
  if (!ascii && !form.utf8)
    return "names outside ASCII that the archive does not mark as UTF-8 are spelt in the user's code page: what they "
           "become depends on the user's language";
  if (!ascii && !IsStrictUtf8(name))
    return "the name is marked as UTF-8 and is none (an overlong form, half a surrogate pair or a cut sequence)";
  if (TrimSpaces(name) != name) return "names with leading or trailing spaces are changed by the self-extractor";
  std::string backslashes(name);
  // IsSafeOutputName is given the name with "\" separators.
  for (char& c : backslashes) c = c == '/' ? '\\' : c;
  if (!form.tree) {
    // In flat form the limit counts bytes, not UTF-16 units.
    if (name.size() > kEntryNameLimit) return "names longer than 100 bytes are cut by the self-extractor";
    if (name.back() == '.') return "Windows drops the trailing dot of a file name";
    if (!IsSafeOutputName(backslashes, {form.utf8, false}))
      return "the self-extractor passes this name over as unsafe (a device name or a character Windows does not allow)";
    return "";
  }
  for (const std::string_view component : Components(name)) {
    if (component.empty()) return "an empty folder name (two separators in a row, or one at the start)";
    // "." and ".." lead elsewhere: judged as unsafe below.
    const bool dots = component.find_first_not_of(". ") == std::string_view::npos;
    if (!dots && (component.back() == '.' || component.back() == ' '))
      return "'" + Escaped(component) + "' ends in a dot or a space, which Windows drops from a name";
    // The component limit counts UTF-16 units in the form given, so 200 three-byte characters (600
    // bytes) still pass.
    if (Utf16Length(component, form.utf8) > kLongestComponent)
      return "'" + Escaped(component) + "' is longer than 255 characters, the longest name Windows takes";
  }
  if (Utf16Length(name, form.utf8) > kLongestTreeName)
    return "the path is longer than the 32,000 characters Windows lets a file below the working folder have";
  if (!IsSafeOutputName(backslashes, {form.utf8, true}))
    return "the self-extractor passes this name over as unsafe (a device name, \"..\", or a character Windows does "
           "not allow)";
  return "";
}

std::string LandingFiles::Claim(std::string_view name) {
  const std::vector<std::string_view> components = Components(name);
  const bool folder = IsSeparator(name.back());
  // The folders on its way: each a folder, of one spelling.
  for (std::size_t depth = 1; depth < components.size() + (folder ? 1 : 0); ++depth) {
    const std::string spelt = Spelt(components, depth);
    // emplace inserts only a new key. An existing landing keeps its first spelling and kind.
    const auto [landing, fresh] = landings_.emplace(LandingKey(components, depth), Landing{spelt, true});
    if (fresh) continue;
    if (!landing->second.folder) return "lies in what is the file " + Quoted(landing->second.first_name);
    // "Data/x" followed by "data/y" is refused here: both land on one folder spelt two ways.
    // Folders claimed at shallower depths before a refusal stay claimed.
    if (landing->second.first_name != spelt)
      return "its folder " + Quoted(spelt) + " lands on the same folder as " + Quoted(landing->second.first_name);
  }
  if (folder) return "";
  const std::string spelt(name);
  // A file is refused when any earlier file or folder has its key.
  const auto [landing, fresh] = landings_.emplace(LandingKey(components, components.size()), Landing{spelt, false});
  if (fresh) return "";
  return std::string("lands on the same ") + (landing->second.folder ? "folder" : "file") + " as " +
         Quoted(landing->second.first_name) + " in the working folder";
}

bool LandingFiles::HasSetup() const {
  // The key is the folded name with no folder, so only a root entry matches. A folder of that name
  // does not count.
  const auto setup = landings_.find(FoldedAsWindowsDoes(kSetupProgram));
  return setup != landings_.end() && !setup->second.folder;
}

std::string Described(const PayloadFinding& finding) {
  return finding.entry.empty() ? finding.rule : "entry " + Quoted(finding.entry) + ": " + finding.rule;
}

std::string Refused(const PayloadFinding& finding) { return "refused: " + Described(finding); }

std::string Escaped(std::string_view name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t at = 0; at < name.size();) {
    const unsigned char byte = static_cast<unsigned char>(name[at]);
    // The length comes from the lead byte. If the sequence is cut off or not strict UTF-8, only
    // the lead byte is taken, and the next byte is judged afresh. A lone "\xC3" at the end is
    // written \xc3.
    std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    if (length > name.size() - at || !IsStrictUtf8(name.substr(at, length))) length = 1;
    const std::string_view character = name.substr(at, length);
    // C0 and C1 controls, the backslash, and the marks that turn a text's
    // direction (U+202A to U+202E, U+2066 to U+2069).
    const bool shown =
        length == 1 ? byte >= 0x20 && byte < 0x7F && byte != '\\'
                    : !(length == 2 && byte == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0) &&
                          !(character >= "\xE2\x80\xAA" && character <= "\xE2\x80\xAE") &&
                          !(character >= "\xE2\x81\xA6" && character <= "\xE2\x81\xA9") && IsStrictUtf8(character);
    if (shown) {
      out += character;
    } else {
      for (const char c : character) {
        // Each byte of a character not shown becomes \x and two lower-case hex digits.
        out += "\\x";
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[static_cast<unsigned char>(c) & 15];
      }
    }
    at += length;
  }
  return out;
}

std::string Quoted(std::string_view name) {
  // Appended rather than "'" + ...: GCC 12 warns of an overlap there that cannot be.
  std::string quoted = "'";
  quoted += Escaped(name);
  quoted += '\'';
  return quoted;
}

PayloadVerdict CheckPayload(ArchiveFile& file) {
  PayloadVerdict verdict;
  EndRecord end;
  if (!CheckEndRecord(file, end, verdict)) return verdict;
  // Any bytes may precede the archive: offsets count from its own start.
  const std::string directory = ReadBytes(file, end.at - end.directory_size, end.directory_size);
  std::vector<CentralRecord> records;
  // Reading stops at the first record without the central signature. The count check below then
  // reports any records that were not reached.
  for (std::size_t at = 0;
       at + zip::central::kSize <= directory.size() && Read32(directory, at) == zip::kCentralHeaderSignature;) {
    const std::size_t length = zip::CentralRecordLength(directory, at);
    if (at + length > directory.size()) {
      verdict.Refuse("", "the central directory is cut short");
      break;
    }
    const std::size_t name_length = Read16(directory, at + zip::central::kNameLength);
    const std::string_view stored(directory.data() + at + zip::central::kSize, name_length);
    const std::string_view extra(stored.data() + name_length, Read16(directory, at + zip::central::kExtraLength));
    const EntryName name = ReadEntryName(stored, extra, Read16(directory, at + zip::central::kFlags));
    records.push_back({at, {std::string(name.bytes), Read32(directory, at + zip::central::kSize32),
                            Read32(directory, at + zip::central::kCrc)},
                       name.utf8});
    const std::string_view bytes = name.bytes;
    // `tree` must be known from every name before any entry is judged, since NameRefusal judges in
    // that form. That is why the records are gathered first and checked in a second pass.
    verdict.tree = verdict.tree || bytes.find_first_of("/\\") != std::string_view::npos;
    verdict.utf8_names = verdict.utf8_names || !IsAscii(bytes);
    at += length;
  }
  LandingFiles landing;
  for (const CentralRecord& record : records) {
    verdict.entries.push_back(record.entry);
    CheckEntry(directory, record, verdict.tree, landing, verdict);
  }
  if (verdict.entries.size() != end.count)
    verdict.Refuse("", "the central directory holds " + std::to_string(verdict.entries.size()) +
                           " entries, the end record says " + std::to_string(end.count));
  if (verdict.entries.empty()) verdict.Refuse("", "the archive holds no entries");
  else if (!EntriesHaveSeparateData(file))
    verdict.Refuse("", "entries share their data (their records overlap or run into the central directory): a hostile archive");
  // This runs after every entry has claimed its landing, so the setup program is found wherever it
  // lies in the directory.
  if (!landing.HasSetup()) verdict.Refuse("", std::string("there is no ") + kSetupProgram + " at the root of the archive");
  return verdict;
}

std::string SetupRefusal(ArchiveFile& image, std::string& warning) {
  warning.clear();
  PeHeaders headers;
  if (!ReadPeHeaders(image, headers)) return "it is no Windows program (no MZ and PE headers)";
  if (headers.characteristics & pe::kDll) return "it is a DLL, not a program";
  if (!(headers.characteristics & pe::kExecutableImage)) return "it is no executable image";
  // Each check returns at its first failure, in a fixed order: headers, DLL, executable flag,
  // subsystem, then machine.
  if (headers.subsystem != pe::kSubsystemGui && headers.subsystem != pe::kSubsystemConsole)
    return "it is no Windows program (subsystem " + std::to_string(headers.subsystem) + ")";
  // An x64 program is not refused; it is passed on as a warning.
  if (headers.machine == pe::kMachineAmd64) {
    warning = "it is a 64-bit (x64) program: 32-bit Windows cannot start it";
  } else if (headers.machine != pe::kMachineI386) {
    char machine[8];
    // The machine value is shown as four hex digits.
    std::snprintf(machine, sizeof(machine), "%04x", headers.machine);
    return std::string("it is a program for another processor (machine 0x") + machine +
           "): Windows on x86 and x64 processors cannot start it";
  }
  return "";
}
