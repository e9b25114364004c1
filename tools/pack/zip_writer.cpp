#include "tools/pack/zip_writer.h"

#include <ctime>

#include "zlib.h"

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
constexpr std::uint64_t kZip32Limit = 0xFFFFFFFF;
constexpr int kLevel = Z_DEFAULT_COMPRESSION;

void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value);
  out += static_cast<char>(value >> 8);
}
void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// The fields a local header and a central header share, from "version needed" on.
void PutCommon(std::string& out, std::uint16_t method, std::uint32_t dos_date, std::uint32_t crc, std::uint32_t packed,
               std::uint32_t size, std::size_t name_length) {
  Put16(out, 20);  // version needed: deflate
  Put16(out, 0);   // flags
  Put16(out, method);
  Put32(out, dos_date);
  Put32(out, crc);
  Put32(out, packed);
  Put32(out, size);
  Put16(out, static_cast<std::uint32_t>(name_length));
  Put16(out, 0);  // extra field length
}

std::string LocalHeader(const std::string& name, std::uint16_t method, std::uint32_t dos_date, std::uint32_t crc,
                        std::uint32_t packed, std::uint32_t size) {
  std::string header;
  Put32(header, 0x04034b50);
  PutCommon(header, method, dos_date, crc, packed, size, name.size());
  return header + name;
}

}  // namespace

std::uint32_t DosDateTime(std::int64_t when, bool local, bool& clamped) {
  const std::time_t instant = static_cast<std::time_t>(when);
  const std::tm* fields = local ? std::localtime(&instant) : std::gmtime(&instant);
  std::tm time = fields ? *fields : std::tm{};
  clamped = !fields || time.tm_year < 80;
  if (clamped) {
    time = std::tm{};
    time.tm_mday = 1;
    time.tm_year = 80;
  }
  return static_cast<std::uint32_t>((time.tm_year - 80) << 25 | (time.tm_mon + 1) << 21 | time.tm_mday << 16 |
                                    time.tm_hour << 11 | time.tm_min << 5 | time.tm_sec / 2);
}

ZipWriter::ZipWriter(std::fstream& out)
    : out_(out), start_(out.tellp()), in_buffer_(kBufferSize), out_buffer_(kBufferSize) {}

std::uint64_t ZipWriter::Position() { return static_cast<std::uint64_t>(out_.tellp() - start_); }

bool ZipWriter::WriteEntryData(std::ifstream& in, bool deflate, std::uint64_t& packed, std::uint32_t& crc,
                               std::string& error) {
  z_stream stream = {};
  if (deflate && deflateInit2(&stream, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    error = "cannot start deflate";
    return false;
  }
  uLong running = crc32(0, nullptr, 0);
  packed = 0;
  bool ok = true, finished = false;
  while (ok && !finished) {
    in.read(in_buffer_.data(), static_cast<std::streamsize>(in_buffer_.size()));
    const std::size_t count = static_cast<std::size_t>(in.gcount());
    if (in.bad()) {
      error = "read failed";
      ok = false;
      break;
    }
    finished = count < in_buffer_.size();
    running = crc32(running, reinterpret_cast<const Bytef*>(in_buffer_.data()), static_cast<uInt>(count));
    if (!deflate) {
      out_.write(in_buffer_.data(), static_cast<std::streamsize>(count));
      packed += count;
      continue;
    }
    stream.next_in = reinterpret_cast<Bytef*>(in_buffer_.data());
    stream.avail_in = static_cast<uInt>(count);
    int status;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out_buffer_.data());
      stream.avail_out = static_cast<uInt>(out_buffer_.size());
      status = ::deflate(&stream, finished ? Z_FINISH : Z_NO_FLUSH);
      const std::size_t produced = out_buffer_.size() - stream.avail_out;
      out_.write(out_buffer_.data(), static_cast<std::streamsize>(produced));
      packed += produced;
    } while (stream.avail_out == 0 || (finished && status == Z_OK));
  }
  if (deflate) deflateEnd(&stream);
  crc = static_cast<std::uint32_t>(running);
  if (ok && !out_) {
    error = "write failed";
    ok = false;
  }
  return ok;
}

bool ZipWriter::AddFile(const std::string& name, const std::filesystem::path& path, std::uint32_t dos_date,
                        std::string& error) {
  std::error_code code;
  const std::uint64_t size = std::filesystem::file_size(path, code);
  if (code) {
    error = "cannot read it: " + code.message();
    return false;
  }
  const std::uint64_t header_at = Position();
  if (size >= kZip32Limit || header_at >= kZip32Limit) {
    error = "the archive would need ZIP64, which the self-extractor does not read";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open it";
    return false;
  }
  const std::string placeholder = LocalHeader(name, 8, dos_date, 0, 0, 0);
  out_.write(placeholder.data(), static_cast<std::streamsize>(placeholder.size()));
  std::uint64_t packed = 0;
  std::uint32_t crc = 0;
  if (!WriteEntryData(in, true, packed, crc, error)) return false;
  std::uint16_t method = 8;
  if (packed >= size) {
    // Deflate does not shrink it: store it instead, over what was deflated.
    method = 0;
    in.clear();
    in.seekg(0);
    out_.seekp(start_ + static_cast<std::streamoff>(header_at + placeholder.size()));
    if (!WriteEntryData(in, false, packed, crc, error)) return false;
  }
  if (packed != size && method == 0) {
    error = "it changed while it was read";
    return false;
  }
  const std::uint64_t data_end = Position();
  if (data_end >= kZip32Limit) {
    error = "the archive would need ZIP64, which the self-extractor does not read";
    return false;
  }
  const std::string header = LocalHeader(name, method, dos_date, crc, static_cast<std::uint32_t>(packed),
                                         static_cast<std::uint32_t>(size));
  out_.seekp(start_ + static_cast<std::streamoff>(header_at));
  out_.write(header.data(), static_cast<std::streamsize>(header.size()));
  out_.seekp(start_ + static_cast<std::streamoff>(data_end));
  if (!out_) {
    error = "write failed";
    return false;
  }
  entries_.push_back({name, size, crc});
  written_.push_back({static_cast<std::uint32_t>(header_at), crc, static_cast<std::uint32_t>(packed),
                      static_cast<std::uint32_t>(size), dos_date, method});
  return true;
}

bool ZipWriter::Finish(std::string& error) {
  const std::uint64_t directory_at = Position();
  std::string directory;
  for (std::size_t i = 0; i < written_.size(); ++i) {
    const Written& w = written_[i];
    const std::string& name = entries_[i].name;
    Put32(directory, 0x02014b50);
    Put16(directory, 20);  // made by: MS-DOS, version 2.0
    PutCommon(directory, w.method, w.dos_date, w.crc, w.packed, w.size, name.size());
    Put16(directory, 0);  // comment length
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, w.offset);
    directory += name;
  }
  if (written_.size() >= 0xFFFF || directory_at + directory.size() >= kZip32Limit) {
    error = "the archive would need ZIP64, which the self-extractor does not read";
    return false;
  }
  std::string end;
  Put32(end, 0x06054b50);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, static_cast<std::uint32_t>(written_.size()));
  Put16(end, static_cast<std::uint32_t>(written_.size()));
  Put32(end, static_cast<std::uint32_t>(directory.size()));
  Put32(end, static_cast<std::uint32_t>(directory_at));
  Put16(end, 0);  // comment length
  out_.write(directory.data(), static_cast<std::streamsize>(directory.size()));
  out_.write(end.data(), static_cast<std::streamsize>(end.size()));
  out_.flush();
  if (!out_) {
    error = "write failed";
    return false;
  }
  return true;
}
