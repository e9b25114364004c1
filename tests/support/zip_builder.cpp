#include "tests/support/zip_builder.h"

#include <cstdio>
#include <cstring>

#include "tests/support/raw_deflate.h"
#include "zip.h"
#include "zlib.h"

namespace {

bool AddEntry(zipFile zip, const ZipEntry& entry) {
  zip_fileinfo info = {};
  info.dosDate = entry.dos_date;
  const bool raw = entry.crc || entry.declared_size || entry.cut_compressed_to || entry.deflated;
  if (zipOpenNewFileInZip2(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                           entry.method, entry.method ? Z_DEFAULT_COMPRESSION : 0, raw) != ZIP_OK)
    return false;
  std::string payload = entry.deflated               ? *entry.deflated
                        : raw && entry.method == 8 ? RawDeflate(entry.data, Z_DEFAULT_COMPRESSION)
                                                   : entry.data;
  if (entry.cut_compressed_to && *entry.cut_compressed_to < payload.size())
    payload.resize(*entry.cut_compressed_to);
  if (!payload.empty() &&
      zipWriteInFileInZip(zip, payload.data(), static_cast<unsigned>(payload.size())) != ZIP_OK)
    return false;
  if (!raw) return zipCloseFileInZip(zip) == ZIP_OK;
  return zipCloseFileInZipRaw(zip, entry.declared_size.value_or(entry.data.size()),
                              entry.crc.value_or(Crc32(entry.data))) == ZIP_OK;
}

}  // namespace

ZipEntry ZeroEntry(const std::string& name, std::uint32_t size) {
  const std::string block(1 << 20, '\0');
  const uLong block_crc = crc32(0, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
  z_stream stream = {};
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string deflated;
  char out[1 << 16];
  uLong crc = 0;
  for (std::uint32_t left = size; left > 0 || stream.avail_in > 0;) {
    if (stream.avail_in == 0) {
      const std::uint32_t take = left < block.size() ? left : static_cast<std::uint32_t>(block.size());
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
      stream.avail_in = take;
      crc = take == block.size() ? crc32_combine(crc, block_crc, take)
                                 : crc32(crc, reinterpret_cast<const Bytef*>(block.data()), take);
      left -= take;
    }
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = sizeof(out);
    deflate(&stream, Z_NO_FLUSH);
    deflated.append(out, sizeof(out) - stream.avail_out);
  }
  int status;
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

bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries, const std::string& prefix) {
  const std::string zip_path = path + ".building";
  zipFile zip = zipOpen(zip_path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  bool ok = true;
  for (const ZipEntry& entry : entries) ok = ok && AddEntry(zip, entry);
  ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  const std::string archive = ReadFileBytes(zip_path);
  std::remove(zip_path.c_str());
  return ok && WriteFileBytes(path, prefix + archive);
}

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
  return std::fclose(file) == 0 && ok;
}

std::string TextBytes(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"morvel ", "setup ", "cabinet ", "unpack ", "folder ",
                                       "entry ", "window\n", "progress "};
  std::string out;
  std::uint32_t state = seed;
  while (out.size() < size) {
    state = state * 1103515245u + 12345u;
    out += kWords[(state >> 16) % 8];
  }
  out.resize(size);
  return out;
}

std::string NoiseBytes(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : out) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state);
  }
  return out;
}

std::uint32_t Crc32(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

namespace {

constexpr std::size_t kPeHeader = 0x80;
constexpr std::size_t kOptionalHeader = kPeHeader + 4 + 20;
constexpr std::size_t kSecurityEntry = kOptionalHeader + 96 + 4 * 8;

void PutLittleEndian(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

std::string PeImage(std::size_t size) {
  std::string image = TextBytes(size < 512 ? 512 : size, 7);
  std::memset(&image[0], 0, kOptionalHeader + 224 + 40);
  image[0] = 'M';
  image[1] = 'Z';
  PutLittleEndian(image, 0x3C, kPeHeader, 4);
  std::memcpy(&image[kPeHeader], "PE\0\0", 4);
  PutLittleEndian(image, kPeHeader + 4, 0x14C, 2);       // i386
  PutLittleEndian(image, kPeHeader + 4 + 16, 224, 2);    // size of the optional header
  PutLittleEndian(image, kPeHeader + 4 + 2, 1, 2);      // one section
  PutLittleEndian(image, kOptionalHeader, 0x10B, 2);     // PE32
  PutLittleEndian(image, kOptionalHeader + 68, 2, 2);    // GUI subsystem
  PutLittleEndian(image, kOptionalHeader + 92, 16, 4);   // data directories
  // The section's raw data runs from 0x200 to the image's end.
  const std::size_t section = kOptionalHeader + 224;
  std::memcpy(&image[section], ".text", 5);
  PutLittleEndian(image, section + 16, static_cast<std::uint32_t>(image.size() - 0x200), 4);
  PutLittleEndian(image, section + 20, 0x200, 4);
  return image;
}

void SetCertificateTable(std::string& bytes, std::uint32_t offset, std::uint32_t size) {
  PutLittleEndian(bytes, kSecurityEntry, offset, 4);
  PutLittleEndian(bytes, kSecurityEntry + 4, size, 4);
}

std::uint32_t GetField(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

void SetField(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.at(at + i) = static_cast<char>(value >> (8 * i));
}

ZipLayout LayoutOf(const std::string& bytes) {
  ZipLayout layout;
  const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return layout;
  const std::uint32_t count = GetField(bytes, end + 10, 2), size = GetField(bytes, end + 12, 4);
  layout.directory = end - size;
  const std::size_t shift = layout.directory - GetField(bytes, end + 16, 4);  // what precedes the archive
  for (std::size_t at = layout.directory, i = 0; i < count; ++i) {
    layout.central.push_back(at);
    layout.local.push_back(shift + GetField(bytes, at + 42, 4));
    at += 46 + GetField(bytes, at + 28, 2) + GetField(bytes, at + 30, 2) + GetField(bytes, at + 32, 2);
  }
  return layout;
}

std::string WithDataDescriptors(std::string bytes) {
  const ZipLayout layout = LayoutOf(bytes);
  const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  const std::size_t shift = layout.directory - GetField(bytes, end + 16, 4);  // what precedes the archive
  std::string out = bytes.substr(0, layout.local.empty() ? layout.directory : layout.local[0]);
  std::string directory = bytes.substr(layout.directory, end - layout.directory);
  for (std::size_t i = 0; i < layout.local.size(); ++i) {
    const std::size_t local = layout.local[i], central = layout.central[i] - layout.directory;
    const std::size_t data_end = local + 30 + GetField(bytes, local + 26, 2) + GetField(bytes, local + 28, 2) +
                                 GetField(bytes, local + 18, 4);
    std::string record = bytes.substr(local, data_end - local);
    const std::string descriptor = std::string("PK\x07\x08", 4) + record.substr(14, 12);
    SetField(record, 6, GetField(record, 6, 2) | 8, 2);
    for (int field = 14; field < 26; field += 4) SetField(record, field, 0, 4);
    SetField(directory, central + 8, GetField(directory, central + 8, 2) | 8, 2);
    SetField(directory, central + 42, static_cast<std::uint32_t>(out.size() - shift), 4);
    out += record + descriptor;
  }
  std::string end_record = bytes.substr(end);
  SetField(end_record, 16, static_cast<std::uint32_t>(out.size() - shift), 4);
  return out + directory + end_record;
}
