// The rules a payload archive must meet for the stub to unpack it faithfully.

#include "tools/pack/payload/payload_rules.h"

#include "base/stub_identity.h"
#include "unpack/date_value.h"
#include "unpack/entry_name.h"
#include "unpack/pe_image.h"
#include "unpack/unpack.h"
#include "unpack/zip_format.h"

namespace {

std::uint32_t Read16(const std::string& b, std::size_t at) { return GetLittleEndian(b, at, 2); }
std::uint32_t Read32(const std::string& b, std::size_t at) { return GetLittleEndian(b, at, 4); }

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

constexpr char kNoZip64[] = "ZIP64 archives are not supported";

// The end-of-central-directory record as the stub finds it.
struct EndRecord {
  std::uint64_t at = 0;  // in the file
  std::uint32_t count = 0, directory_size = 0;
};

// Finds the end record (the last one within minizip's reach, looking a little
// further to say so when a long comment puts it out of reach) and checks it.
// False when there is no archive to go on with.
bool CheckEndRecord(ArchiveFile& file, EndRecord& found, PayloadVerdict& verdict) {
  const std::uint64_t length = BytesBeforeCertificateTable(file);
  const std::uint64_t reach = 2 * zip::end::kSearchReach;
  const std::size_t tail_size = static_cast<std::size_t>(length < reach ? length : reach);
  const std::uint64_t tail_start = length - tail_size;
  const std::string tail = ReadBytes(file, tail_start, tail_size);
  const std::size_t end = zip::FindLastEndRecord(tail);
  if (end == std::string::npos) {
    verdict.Refuse("", "no end-of-central-directory record: not a ZIP archive");
    return false;
  }
  if (tail.size() - end > zip::end::kSearchReach)
    verdict.Refuse("", "the end-of-central-directory record is not within the last 65,535 bytes (over-long archive comment)");
  if (end >= zip::kZip64LocatorSize && Read32(tail, end - zip::kZip64LocatorSize) == zip::kZip64LocatorSignature)
    verdict.Refuse("", kNoZip64);
  if (Read16(tail, end + zip::end::kDisk) != 0 || Read16(tail, end + zip::end::kDirectoryDisk) != 0)
    verdict.Refuse("", "archives on more than one disk are not supported");
  found.count = Read16(tail, end + zip::end::kCount);
  if (Read16(tail, end + zip::end::kCountHere) != found.count) verdict.Refuse("", "the end record's two entry counts differ");
  found.directory_size = Read32(tail, end + zip::end::kDirectorySize);
  const std::uint32_t directory_offset = Read32(tail, end + zip::end::kDirectoryOffset);
  if (found.count == zip::kZip64Count || directory_offset == zip::kZip64Value) verdict.Refuse("", kNoZip64);
  found.at = tail_start + end;
  if (std::uint64_t{directory_offset} + found.directory_size > found.at) {
    verdict.Refuse("", "the central directory does not fit before the end record");
    return false;
  }
  return true;
}

// Checks the central directory's record at `at` (known to fit) against what
// the stub unpacks faithfully.
void CheckEntry(const std::string& directory, std::size_t at, LandingFiles& landing, PayloadVerdict& verdict) {
  const std::string name = directory.substr(at + zip::central::kSize, Read16(directory, at + zip::central::kNameLength));
  const std::string extra = directory.substr(at + zip::central::kSize + name.size(),
                                             Read16(directory, at + zip::central::kExtraLength));
  const std::uint32_t packed = Read32(directory, at + zip::central::kPackedSize);
  const std::uint32_t size = Read32(directory, at + zip::central::kSize32);
  const std::uint32_t method = Read16(directory, at + zip::central::kMethod);
  verdict.entries.push_back({name, size, Read32(directory, at + zip::central::kCrc)});

  for (std::size_t e = 0; e + 4 <= extra.size(); e += 4 + Read16(extra, e + 2)) {
    if (Read16(extra, e) == zip::kExtraZip64) verdict.Refuse(name, "ZIP64 entries are not supported");
  }
  if (packed == zip::kZip64Value || size == zip::kZip64Value) verdict.Refuse(name, "ZIP64 entries are not supported");
  if (Read16(directory, at + zip::central::kFlags) & zip::kFlagEncrypted)
    verdict.Refuse(name, "encrypted entries are not supported");
  if (method != zip::kStored && method != zip::kDeflated)
    verdict.Refuse(name, "only stored and deflated entries are supported (method " + std::to_string(method) + ")");
  if (const std::string rule = NameRefusal(name); !rule.empty()) {
    verdict.Refuse(name, rule);
    return;
  }
  if (const std::string rule = landing.Claim(name); !rule.empty()) verdict.Refuse(name, rule);
  if (!StubCanStamp(Read32(directory, at + zip::central::kDosTime)))
    verdict.warnings.push_back({name, "its date cannot be stamped; the file keeps the time of unpacking"});
}

}  // namespace

// The stub drops the seconds of an entry's date.
bool StubCanStamp(std::uint32_t dos) {
  const zip::DosFields date = zip::DecodeDosTime(dos);
  return MakeDateValue(date.year, date.month, date.day, date.hour, date.minute, 0) != kInvalidDate;
}

std::string NameRefusal(std::string_view name) {
  if (name.empty()) return "the empty name names no file";
  if (name.size() > kEntryNameLimit) return "names longer than 100 bytes are cut by the self-extractor";
  for (char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E)
      return "names outside printable ASCII are spelt in the user's code page: what they become depends on the user's language";
  }
  if (TrimSpaces(name) != name) return "names with leading or trailing spaces are changed by the self-extractor";
  const char last = name.back();
  if (last == '/' || last == '\\') return "folder entries are not unpacked: the working folder is flat";
  if (name.find_first_of("/\\") != std::string_view::npos)
    return "entries in folders lose their folder: the self-extractor writes every file flat into its working folder";
  if (last == '.') return "Windows drops the trailing dot of a file name";
  if (!IsSafeOutputName(name))
    return "the self-extractor passes this name over as unsafe (a device name or a character Windows does not allow)";
  return "";
}

std::string LandingFiles::Claim(std::string_view name) {
  std::string_view landing = name;
  while (!landing.empty() && (landing.back() == '.' || landing.back() == ' ')) landing.remove_suffix(1);
  std::string key(landing);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  const auto [it, fresh] = first_names_.emplace(std::move(key), name);
  return fresh ? "" : "lands on the same file as '" + Escaped(it->second) + "' in the working folder";
}

std::string Described(const PayloadFinding& finding) {
  return finding.entry.empty() ? finding.rule : "entry '" + Escaped(finding.entry) + "': " + finding.rule;
}

std::string Refused(const PayloadFinding& finding) { return "refused: " + Described(finding); }

std::string Escaped(std::string_view name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

PayloadVerdict CheckPayload(ArchiveFile& file) {
  PayloadVerdict verdict;
  EndRecord end;
  if (!CheckEndRecord(file, end, verdict)) return verdict;
  // Any bytes may precede the archive: offsets count from its own start.
  const std::string directory = ReadBytes(file, end.at - end.directory_size, end.directory_size);
  LandingFiles landing;
  for (std::size_t at = 0;
       at + zip::central::kSize <= directory.size() && Read32(directory, at) == zip::kCentralHeaderSignature;) {
    const std::size_t length = zip::CentralRecordLength(directory, at);
    if (at + length > directory.size()) {
      verdict.Refuse("", "the central directory is cut short");
      break;
    }
    CheckEntry(directory, at, landing, verdict);
    at += length;
  }
  if (verdict.entries.size() != end.count)
    verdict.Refuse("", "the central directory holds " + std::to_string(verdict.entries.size()) +
                           " entries, the end record says " + std::to_string(end.count));
  if (verdict.entries.empty()) verdict.Refuse("", "the archive holds no entries");
  else if (!EntriesHaveSeparateData(file))
    verdict.Refuse("", "entries share their data (their records overlap or run into the central directory): a hostile archive");
  if (!landing.HasSetup()) verdict.Refuse("", std::string("there is no ") + kSetupProgram + " at the root of the archive");
  return verdict;
}
