// ZIP archives for the tests, sound or damaged, with minizip's zip half.

#include "tests/support/zip_builder.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tests/support/pe_builder.h"
#include "tests/support/raw_deflate.h"
#include "unpack/zip_format.h"
#include "zip.h"
#include "zlib.h"

namespace {

// Opens one entry in minizip, writes its payload and closes it; returns false at the first minizip
// call that fails.
bool AddEntry(zipFile zip, const ZipEntry& entry) {
  zip_fileinfo info = {};
  info.dosDate = entry.dos_date;
  // Any damage field or given deflate data puts minizip in raw mode, where it writes the bytes as
  // they come and takes CRC-32 and size from the close call instead of working them out.
  const bool raw = entry.crc || entry.declared_size || entry.cut_compressed_to || entry.deflated;
  // The same extra field goes into both the local and the central header; -MAX_WBITS asks for
  // deflate without a zlib wrapper, as ZIP stores it, and the level is 0 for stored entries.
  if (zipOpenNewFileInZip4(zip, entry.name.c_str(), &info, entry.extra.data(), static_cast<uInt>(entry.extra.size()),
                           entry.extra.data(), static_cast<uInt>(entry.extra.size()), nullptr, entry.method,
                           entry.method ? Z_DEFAULT_COMPRESSION : 0, raw, -MAX_WBITS, DEF_MEM_LEVEL,
                           Z_DEFAULT_STRATEGY, nullptr, 0, 0, entry.flags) != ZIP_OK)
    return false;
  // Raw mode compresses nothing, so a raw deflated entry is compressed here; given deflate data
  // comes before all else, and a raw stored entry is written as it is.
  std::string payload = entry.deflated               ? *entry.deflated
                        : raw && entry.method == 8 ? RawDeflate(entry.data, Z_DEFAULT_COMPRESSION)
                                                   : entry.data;
  // The cut only shortens: a length at or past the payload's leaves it whole.
  if (entry.cut_compressed_to && *entry.cut_compressed_to < payload.size())
    payload.resize(*entry.cut_compressed_to);
  if (!payload.empty() &&
      zipWriteInFileInZip(zip, payload.data(), static_cast<unsigned>(payload.size())) != ZIP_OK)
    return false;
  // Without damage minizip closes the entry with the CRC-32 and sizes it counted itself.
  if (!raw) return zipCloseFileInZip(zip) == ZIP_OK;
  // A raw close records the declared size and CRC-32, falling back to the real data's; for a
  // ZeroEntry the data is empty, so both come from the fields it set.
  return zipCloseFileInZipRaw(zip, entry.declared_size.value_or(entry.data.size()),
                              entry.crc.value_or(Crc32(entry.data))) == ZIP_OK;
}

}  // namespace

// The cab is stored noise, so its packed size stays at its 3000 bytes.
std::vector<ZipEntry> SmallPayload() { return {{"mrv.exe", PeImage(1024)}, {"mrv.cab", NoiseBytes(3000), 0}}; }

ZipEntry ZeroEntry(const std::string& name, std::uint32_t size) {
  // One zeroed 1 MiB block is fed to deflate again and again, so memory stays at one block
  // whatever `size` is.
  const std::string block(1 << 20, '\0');
  // A full block's CRC-32 is counted once; crc32_combine joins it to the running CRC-32 for each
  // further full block without reading the zeros again.
  const uLong block_crc = crc32(0, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
  z_stream stream = {};
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string deflated;
  char out[1 << 16];
  uLong crc = 0;
  // Runs while zeros remain unfed or deflate still holds some of the current block as input; each
  // pass takes out at most 64 KiB of output.
  for (std::uint32_t left = size; left > 0 || stream.avail_in > 0;) {
    if (stream.avail_in == 0) {
      // For a size of 2,500,000 the takes are 1,048,576, 1,048,576 and then 402,848, the last
      // one's CRC-32 counted directly.
      const std::uint32_t take = left < block.size() ? left : static_cast<std::uint32_t>(block.size());
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
      stream.avail_in = take;
      crc = take == block.size() ? crc32_combine(crc, block_crc, take)
                                 : crc32(crc, reinterpret_cast<const Bytef*>(block.data()), take);
      left -= take;
    }
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = sizeof(out);
    // Z_NO_FLUSH lets deflate keep output back; what it keeps comes out in the finishing loop.
    deflate(&stream, Z_NO_FLUSH);
    deflated.append(out, sizeof(out) - stream.avail_out);
  }
  int status;
  // Z_FINISH answers Z_OK while the output buffer filled, and Z_STREAM_END once all is out, which
  // ends the loop.
  do {
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = sizeof(out);
    status = deflate(&stream, Z_FINISH);
    deflated.append(out, sizeof(out) - stream.avail_out);
  } while (status == Z_OK);
  deflateEnd(&stream);
  ZipEntry entry{name, ""};
  entry.crc = static_cast<std::uint32_t>(crc);
  entry.declared_size = size;
  entry.deflated = std::move(deflated);
  return entry;
}

namespace {

// minizip writes archives to files only: each is built in a file of its own.
std::string BuildingPath(const std::string& beside) {
  // Each call gives a new suffix, ".building1", then ".building2", so two builds in one process
  // never share a file.
  static int count = 0;
  return beside + ".building" + std::to_string(++count);
}

}  // namespace

// The process id in the name keeps test processes that run side by side apart; the result is empty
// when the build failed, and the file goes either way.
std::string ZipBytes(const std::vector<ZipEntry>& entries) {
  const std::string path =
      BuildingPath((std::filesystem::temp_directory_path() / ("mrv-zip-" + std::to_string(getpid()))).string());
  std::string bytes;
  if (WriteZip(path, entries)) bytes = ReadFileBytes(path);
  std::remove(path.c_str());
  return bytes;
}

bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries, const std::string& prefix) {
  const std::string zip_path = BuildingPath(path);
  zipFile zip = zipOpen(zip_path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  bool ok = true;
  // After a failed entry no further entry is added, yet the archive is still closed and its file
  // read and removed.
  for (const ZipEntry& entry : entries) ok = ok && AddEntry(zip, entry);
  ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  const std::string archive = ReadFileBytes(zip_path);
  std::remove(zip_path.c_str());
  // The archive's own offsets leave the prefix out; LayoutOf reports its length as `shift`.
  return ok && WriteFileBytes(path, prefix + archive);
}

// A missing or unreadable file gives an empty string, as an empty file does.
std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[65536];
    std::size_t count;
    while ((count = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.append(chunk, count);
    std::fclose(file);
  }
  return bytes;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // True only when every byte was written and the close succeeded.
  return std::fclose(file) == 0 && ok;
}

std::string TextBytes(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"morvel ", "setup ", "cabinet ", "unpack ", "folder ",
                                       "entry ", "window\n", "progress "};
  std::string out;
  std::uint32_t state = seed;
  while (out.size() < size) {
    // A linear congruential step; its bits from 16 up choose one of eight words, so seed 1 gives
    // state 1103527590 and first word "window\n".
    state = state * 1103515245u + 12345u;
    out += kWords[(state >> 16) % 8];
  }
  out.resize(size);
  return out;
}

std::string NoiseBytes(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  // For seed 0 the state starts at 1 rather than 0, where the shifts below would leave it for
  // ever.
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : out) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Each byte is the low eight bits of the state after one step.
    c = static_cast<char>(state);
  }
  return out;
}

std::uint32_t Crc32(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// With no end record the layout stays all zero with empty lists.
ZipLayout LayoutOf(const std::string& bytes) {
  ZipLayout layout;
  const std::size_t end = zip::FindLastEndRecord(bytes);
  if (end == std::string::npos) return layout;
  const std::uint32_t count = GetLittleEndian(bytes, end + zip::end::kCount, 2);
  layout.end = end;
  // The directory ends where the end record begins; `shift` is where it stands less the offset the
  // archive records, so a 1000-byte prefix gives 1000.
  layout.directory = end - GetLittleEndian(bytes, end + zip::end::kDirectorySize, 4);
  layout.shift = layout.directory - GetLittleEndian(bytes, end + zip::end::kDirectoryOffset, 4);
  for (std::size_t at = layout.directory, i = 0; i < count; ++i) {
    layout.central.push_back(at);
    layout.local.push_back(layout.shift + GetLittleEndian(bytes, at + zip::central::kLocalHeaderOffset, 4));
    // Central records vary in length, so each one's start is found by stepping over the one
    // before.
    at += zip::CentralRecordLength(bytes, at);
  }
  return layout;
}

std::string WithDataDescriptors(std::string bytes) {
  const ZipLayout layout = LayoutOf(bytes);
  const std::size_t end = layout.end, shift = layout.shift;
  std::string out = bytes.substr(0, layout.local.empty() ? layout.directory : layout.local[0]);
  std::string directory = bytes.substr(layout.directory, end - layout.directory);
  for (std::size_t i = 0; i < layout.local.size(); ++i) {
    const std::size_t local = layout.local[i], central = layout.central[i] - layout.directory;
    // The entry's data ends after the fixed header, its name, its extra field and its packed
    // bytes.
    const std::size_t data_end = local + zip::local::kSize + GetLittleEndian(bytes, local + zip::local::kNameLength, 2) +
                                 GetLittleEndian(bytes, local + zip::local::kExtraLength, 2) +
                                 GetLittleEndian(bytes, local + zip::local::kPackedSize, 4);
    std::string record = bytes.substr(local, data_end - local);
    std::string descriptor;
    AppendLittleEndian(descriptor, zip::kDataDescriptorSignature, 4);
    // Each descriptor is 16 bytes: its signature, then these three fields, which lie next to one
    // another in the local header.
    descriptor += record.substr(zip::local::kCrc, 12);  // CRC-32, packed size, size
    PutLittleEndian(record, zip::local::kFlags, GetLittleEndian(record, zip::local::kFlags, 2) | 8, 2);
    for (std::size_t field : {zip::local::kCrc, zip::local::kPackedSize, zip::local::kSize32})
      PutLittleEndian(record, field, 0, 4);
    PutLittleEndian(directory, central + zip::central::kFlags,
                    GetLittleEndian(directory, central + zip::central::kFlags, 2) | 8, 2);
    // Each earlier entry grew by 16 bytes, so the second local header now stands 16 further on;
    // the offset is counted without the prefix.
    PutLittleEndian(directory, central + zip::central::kLocalHeaderOffset, static_cast<std::uint32_t>(out.size() - shift), 4);
    out += record + descriptor;
  }
  std::string end_record = bytes.substr(end);
  // Only the directory's offset changes; its size stays, since its fields changed in place.
  PutLittleEndian(end_record, zip::end::kDirectoryOffset, static_cast<std::uint32_t>(out.size() - shift), 4);
  return out + directory + end_record;
}

std::string WithDirectoryInOrder(const std::string& bytes, const std::vector<std::size_t>& order) {
  const ZipLayout layout = LayoutOf(bytes);
  std::string directory;
  for (std::size_t i : order)
    directory += bytes.substr(layout.central[i], zip::CentralRecordLength(bytes, layout.central[i]));
  std::string out = bytes;
  // The records are laid byte for byte over the directory from its start.
  out.replace(layout.directory, directory.size(), directory);
  return out;
}

std::string WithZip64PackedSize(std::string bytes, std::size_t entry, std::uint64_t packed) {
  const ZipLayout layout = LayoutOf(bytes);
  const std::size_t record = layout.central[entry];
  const std::uint32_t extra_length = GetLittleEndian(bytes, record + zip::central::kExtraLength, 2);
  std::string block;
  AppendLittleEndian(block, zip::kExtraZip64, 2);
  AppendLittleEndian(block, 8, 2);
  // The 64-bit value goes in low half first.
  AppendLittleEndian(block, static_cast<std::uint32_t>(packed), 4);
  AppendLittleEndian(block, static_cast<std::uint32_t>(packed >> 32), 4);
  // The block goes after the record's existing extra field, ahead of its comment.
  bytes.insert(record + zip::central::kSize + GetLittleEndian(bytes, record + zip::central::kNameLength, 2) + extra_length,
               block);
  PutLittleEndian(bytes, record + zip::central::kPackedSize, zip::kZip64Value, 4);
  PutLittleEndian(bytes, record + zip::central::kExtraLength, extra_length + static_cast<std::uint32_t>(block.size()), 2);
  // The insertion lies before the end record, which moves on by the block's length; the
  // directory's offset stays, as its start did not move.
  const std::size_t end = layout.end + block.size();
  PutLittleEndian(bytes, end + zip::end::kDirectorySize,
                  GetLittleEndian(bytes, end + zip::end::kDirectorySize, 4) + static_cast<std::uint32_t>(block.size()), 4);
  return bytes;
}
