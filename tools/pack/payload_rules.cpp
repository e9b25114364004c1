/*
 * Checks a ZIP payload, as the bytes before any certificate table hold it, against what the
 * self-extracting stub can unpack, and collects every problem instead of stopping at the first.
 * CheckPayload finds the last end-of-central-directory record in the file's tail, reads the
 * central directory from the record's own position, and walks each central header. Each entry's
 * name goes through NameRefusal and, only if it passes, through LandingFiles::Claim, which catches
 * two names that reach one file once case and trailing dots and spaces are dropped. StubCanStamp
 * checks each entry's DOS date, and Escaped makes names printable in the messages.
 */
#include "tools/pack/payload_rules.h"


#include "unpack/date_value.h"
#include "unpack/entry_name.h"
#include "unpack/unpack.h"
#include "unpack/zip_format.h"

namespace {

std::uint32_t Read16(const std::string& b, std::size_t at) { return GetLittleEndian(b, at, 2); }
std::uint32_t Read32(const std::string& b, std::size_t at) { return GetLittleEndian(b, at, 4); }

// Loops because ReadAt may return fewer bytes than asked for. A zero count ends the loop, so the
// string comes back shorter than `length` when the file runs out or a read fails.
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

// The stub's DateValue of a DOS date and time, seconds dropped as it does.
DateValue StubDate(std::uint32_t dos) {
  // Bits 25 and up hold years after 1980, bits 21–24 the month, 16–20 the day, 11–15 the hour and
  // 5–10 the minute; the halved seconds in bits 0–4 are passed as 0.
  return MakeDateValue(static_cast<int>((dos >> 25) + 1980), static_cast<int>((dos >> 21) & 15),
                       static_cast<int>((dos >> 16) & 31), static_cast<int>((dos >> 11) & 31),
                       static_cast<int>((dos >> 5) & 63), 0);
}

}  // namespace

bool StubCanStamp(std::uint32_t dos) { return StubDate(dos) != kInvalidDate; }

// Only the first failing check is reported, so the order matters. The empty test comes first so
// that name.back() always has a byte, and the trailing-slash test comes before the general
// separator test so a folder entry gets its own message. Any byte from 0x80 up fails the ASCII
// test, so every multi-byte UTF-8 name is refused there.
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

// Builds the key by stripping trailing dots and spaces and lowering ASCII A–Z. emplace keeps the
// first name seen under each key, and any later name with that key is refused with a message
// naming the first. Example: 'README.TXT' and then 'readme.txt' share one key, so the second is
// refused.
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

// Bytes 0x20–0x7E other than the backslash pass through unchanged. Every other byte becomes \x and
// two lower-case hex digits, so a newline prints as \x0a and a backslash as \x5c, which keeps an
// escaped byte distinct from a literal backslash.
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

// Most failed checks append a refusal and let the walk go on. It returns early only when there is
// no end record or the directory cannot fit before it, because nothing after that could be
// located.
PayloadVerdict CheckPayload(ArchiveFile& file) {
  PayloadVerdict verdict;
  auto refuse = [&](std::string entry, std::string rule) { verdict.refusals.push_back({std::move(entry), std::move(rule)}); };

  // The end-of-central-directory record: the last one within minizip's reach
  // (a little further, to say so when a long comment puts it out of reach).
  const std::uint64_t length = BytesBeforeCertificateTable(file);
  // The tail is twice kSearchReach, so an end record just beyond reach is still found and reported
  // as out of reach rather than as missing. Example: a 1,000-byte payload is read whole, with
  // tail_start 0.
  const std::uint64_t reach = 2 * zip::end::kSearchReach;
  const std::size_t tail_size = static_cast<std::size_t>(length < reach ? length : reach);
  const std::uint64_t tail_start = length - tail_size;
  const std::string tail = ReadBytes(file, tail_start, tail_size);
  const std::size_t end = zip::FindLastEndRecord(tail);
  if (end == std::string::npos) {
    refuse("", "no end-of-central-directory record: not a ZIP archive");
    return verdict;
  }
  if (tail.size() - end > zip::end::kSearchReach)
    refuse("", "the end-of-central-directory record is not within the last 65,535 bytes (over-long archive comment)");
  if (end >= zip::kZip64LocatorSize && Read32(tail, end - zip::kZip64LocatorSize) == zip::kZip64LocatorSignature)
    refuse("", "ZIP64 archives are not supported");
  const std::uint32_t disk = Read16(tail, end + zip::end::kDisk);
  const std::uint32_t directory_disk = Read16(tail, end + zip::end::kDirectoryDisk);
  const std::uint32_t count_here = Read16(tail, end + zip::end::kCountHere);
  const std::uint32_t count = Read16(tail, end + zip::end::kCount);
  const std::uint32_t directory_size = Read32(tail, end + zip::end::kDirectorySize);
  const std::uint32_t directory_offset = Read32(tail, end + zip::end::kDirectoryOffset);
  if (disk != 0 || directory_disk != 0) refuse("", "archives on more than one disk are not supported");
  if (count_here != count) refuse("", "the end record's two entry counts differ");
  // These all-ones values mean that the real values live in ZIP64 records.
  if (count == 0xFFFF || directory_offset == 0xFFFFFFFF) refuse("", "ZIP64 archives are not supported");
  const std::uint64_t end_at = tail_start + end;
  if (std::uint64_t{directory_offset} + directory_size > end_at) {
    refuse("", "the central directory does not fit before the end record");
    return verdict;
  }
  // Any bytes may precede the archive: offsets count from its own start.
  const std::string directory = ReadBytes(file, end_at - directory_size, directory_size);

  LandingFiles landing;
  std::size_t at = 0;
  // The walk stops at the first record that lacks the central signature; the count check after the
  // loop reports any records it never reached.
  while (at + zip::central::kSize <= directory.size() && Read32(directory, at) == zip::kCentralHeaderSignature) {
    const std::uint32_t flags = Read16(directory, at + zip::central::kFlags);
    const std::uint32_t method = Read16(directory, at + zip::central::kMethod);
    const std::uint32_t dos = Read32(directory, at + zip::central::kDosTime);
    const std::uint32_t crc = Read32(directory, at + zip::central::kCrc);
    const std::uint32_t packed = Read32(directory, at + zip::central::kPackedSize);
    const std::uint32_t size = Read32(directory, at + zip::central::kSize32);
    const std::size_t name_length = Read16(directory, at + zip::central::kNameLength);
    const std::size_t extra_length = Read16(directory, at + zip::central::kExtraLength);
    const std::size_t record_length = zip::CentralRecordLength(directory, at);
    if (at + record_length > directory.size()) {
      refuse("", "the central directory is cut short");
      break;
    }
    const std::string name = directory.substr(at + zip::central::kSize, name_length);
    const std::string extra = directory.substr(at + zip::central::kSize + name_length, extra_length);
    at += record_length;
    // Each entry is recorded before its checks, so entries lists every record walked, whether it
    // is refused or not.
    verdict.entries.push_back({name, size, crc});

    // Each extra block is a 2-byte id and a 2-byte length followed by that many bytes, and e steps
    // over the whole block. Example: a block of length 5 at e = 0 moves e to 9.
    for (std::size_t e = 0; e + 4 <= extra.size(); e += 4 + Read16(extra, e + 2)) {
      if (Read16(extra, e) == zip::kExtraZip64) refuse(name, "ZIP64 entries are not supported");
    }
    if (packed == 0xFFFFFFFF || size == 0xFFFFFFFF) refuse(name, "ZIP64 entries are not supported");
    if (flags & 1) refuse(name, "encrypted entries are not supported");
    if (method != 0 && method != 8)
      refuse(name, "only stored and deflated entries are supported (method " + std::to_string(method) + ")");
    if (const std::string rule = NameRefusal(name); !rule.empty()) {
      refuse(name, rule);
      // A refused name skips the landing and date checks.
      continue;
    }
    if (const std::string rule = landing.Claim(name); !rule.empty()) refuse(name, rule);
    if (!StubCanStamp(dos))
      verdict.warnings.push_back({name, "its date cannot be stamped; the file keeps the time of unpacking"});
  }
  if (verdict.entries.size() != count)
    refuse("", "the central directory holds " + std::to_string(verdict.entries.size()) + " entries, the end record says " +
                   std::to_string(count));
  if (verdict.entries.empty()) refuse("", "the archive holds no entries");
  else if (!EntriesHaveSeparateData(file))
    refuse("", "entries share their data (their records overlap or run into the central directory): a hostile archive");
  if (!landing.HasSetup()) refuse("", "there is no mrv.exe at the root of the archive");
  return verdict;
}
