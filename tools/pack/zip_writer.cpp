/*
 * Writes a ZIP archive into an open fstream: AddFile is called once per file, then Finish once,
 * and CountOffsetsFromFileStart can afterwards shift the offsets when the archive lies after other
 * bytes. AddFile writes a placeholder local header and streams the data through WriteEntryData,
 * deflating it or storing it when deflate does not shrink it. It then seeks back to write the real
 * header and records the entry in entries_ and written_, from which Finish builds the central
 * directory and end record. Any size, offset or count that would need ZIP64 makes the call return
 * an error. DosDateTime packs a time into the clamped DOS field.
 */
#include "tools/pack/zip_writer.h"

#include <ctime>

#include "unpack/zip_format.h"
#include "zlib.h"

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
// 0xFFFFFFFF is itself the ZIP64 marker, so each value is checked with >= and must stay strictly
// below it.
constexpr std::uint64_t kZip32Limit = 0xFFFFFFFF;
constexpr int kLevel = Z_DEFAULT_COMPRESSION;

void Put16(std::string& out, std::uint32_t value) { AppendLittleEndian(out, value, 2); }
void Put32(std::string& out, std::uint32_t value) { AppendLittleEndian(out, value, 4); }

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

// Signature, shared fields and name, with no extra field. The placeholder and the final header
// therefore have the same length, so the final header overwrites the placeholder exactly.
std::string LocalHeader(const std::string& name, std::uint16_t method, std::uint32_t dos_date, std::uint32_t crc,
                        std::uint32_t packed, std::uint32_t size) {
  std::string header;
  Put32(header, zip::kLocalHeaderSignature);
  PutCommon(header, method, dos_date, crc, packed, size, name.size());
  return header + name;
}

}  // namespace

// tm_year counts from 1900, so 80 and 207 bound the 7-bit DOS year (0 to 127 after 1980). When the
// library gives no fields, the sign of `when` picks the side. Times out of range become the first
// or last instant DOS holds; the seconds are 58 because the field keeps only even seconds.
std::uint32_t DosDateTime(std::int64_t when, bool local, DateClamp& clamped) {
  const std::time_t instant = static_cast<std::time_t>(when);
  const std::tm* fields = local ? std::localtime(&instant) : std::gmtime(&instant);
  std::tm time = fields ? *fields : std::tm{};
  clamped = !fields ? (when < 0 ? DateClamp::kBefore1980 : DateClamp::kAfter2107)
            : time.tm_year < 80  ? DateClamp::kBefore1980
            : time.tm_year > 207 ? DateClamp::kAfter2107
                                 : DateClamp::kNone;
  if (clamped != DateClamp::kNone) {
    const bool first = clamped == DateClamp::kBefore1980;
    time = std::tm{};
    time.tm_year = first ? 80 : 207;
    time.tm_mon = first ? 0 : 11;
    time.tm_mday = first ? 1 : 31;
    time.tm_hour = first ? 0 : 23;
    time.tm_min = first ? 0 : 59;
    time.tm_sec = first ? 0 : 58;
  }
  // Example: tm_year 100, tm_mon 0, tm_mday 1 at midnight give (20 << 25) | (1 << 21) | (1 << 16);
  // tm_sec is halved to fit five bits.
  return static_cast<std::uint32_t>((time.tm_year - 80) << 25 | (time.tm_mon + 1) << 21 | time.tm_mday << 16 |
                                    time.tm_hour << 11 | time.tm_min << 5 | time.tm_sec / 2);
}

ZipWriter::ZipWriter(std::fstream& out, Progress progress)
    : out_(out), progress_(std::move(progress)), in_buffer_(kBufferSize), out_buffer_(kBufferSize) {}

std::uint64_t ZipWriter::Position() { return static_cast<std::uint64_t>(out_.tellp()); }

// Raw deflate (negative window bits) writes no zlib header or trailer. The CRC covers the
// uncompressed bytes, and packed counts the bytes written.
std::string ZipWriter::WriteEntryData(std::ifstream& in, bool deflate, std::uint64_t& packed, std::uint32_t& crc) {
  z_stream stream = {};
  if (deflate && deflateInit2(&stream, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return "cannot start deflate";
  uLong running = crc32(0, nullptr, 0);
  packed = 0;
  std::string error;
  for (bool finished = false; !finished;) {
    in.read(in_buffer_.data(), static_cast<std::streamsize>(in_buffer_.size()));
    const std::size_t count = static_cast<std::size_t>(in.gcount());
    // Only bad() counts as an error, because a short read at the end sets eof and fail as
    // expected.
    if (in.bad()) {
      error = "read failed";
      break;
    }
    // A read shorter than the buffer marks the last chunk, which is deflated with Z_FINISH; an
    // empty file finishes on the first pass with zero bytes.
    finished = count < in_buffer_.size();
    running = crc32(running, reinterpret_cast<const Bytef*>(in_buffer_.data()), static_cast<uInt>(count));
    if (progress_) progress_(count);
    if (!deflate) {
      out_.write(in_buffer_.data(), static_cast<std::streamsize>(count));
      packed += count;
      continue;
    }
    stream.next_in = reinterpret_cast<Bytef*>(in_buffer_.data());
    stream.avail_in = static_cast<uInt>(count);
    int status;
    // The output buffer is drained as long as deflate fills it, and, while finishing, as long as
    // deflate still returns Z_OK.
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
  if (error.empty() && !out_) error = "write failed";
  return error;
}

std::string ZipWriter::AddFile(const std::string& name, const std::filesystem::path& path, std::uint32_t dos_date) {
  std::error_code code;
  const std::uint64_t size = std::filesystem::file_size(path, code);
  if (code) {
    return "cannot read it: " + code.message();
  }
  const std::uint64_t header_at = Position();
  // These checks run before anything is written, so a refused file leaves the stream untouched.
  if (size >= kZip32Limit || header_at >= kZip32Limit) {
    return "the archive would need ZIP64, which the self-extractor does not read";
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return "cannot open it";
  }
  // Method 8 with a zero CRC and zero sizes, only to reserve the header's bytes.
  const std::string placeholder = LocalHeader(name, 8, dos_date, 0, 0, 0);
  out_.write(placeholder.data(), static_cast<std::streamsize>(placeholder.size()));
  std::uint64_t packed = 0;
  std::uint32_t crc = 0;
  if (std::string error = WriteEntryData(in, true, packed, crc); !error.empty()) return error;
  std::uint16_t method = 8;
  // Example: an empty file deflates to a few bytes, more than its size of 0, so it is stored with
  // no data.
  if (packed >= size) {
    // Deflate does not shrink it: store it instead, over what was deflated.
    method = 0;
    in.clear();
    in.seekg(0);
    // Stored data is never longer than the deflated data it replaces, and the writes that follow
    // start at the end of the stored data.
    out_.seekp(static_cast<std::streamoff>(header_at + placeholder.size()));
    if (std::string error = WriteEntryData(in, false, packed, crc); !error.empty()) return error;
  }
  // For stored data, the bytes read must match the size the filesystem reported before reading.
  if (packed != size && method == 0) {
    return "it changed while it was read";
  }
  const std::uint64_t data_end = Position();
  if (data_end >= kZip32Limit) {
    return "the archive would need ZIP64, which the self-extractor does not read";
  }
  const std::string header = LocalHeader(name, method, dos_date, crc, static_cast<std::uint32_t>(packed),
                                         static_cast<std::uint32_t>(size));
  out_.seekp(static_cast<std::streamoff>(header_at));
  out_.write(header.data(), static_cast<std::streamsize>(header.size()));
  out_.seekp(static_cast<std::streamoff>(data_end));
  if (!out_) {
    return "write failed";
  }
  // entries_ and written_ grow together, so index i in each describes the same entry; Finish
  // relies on that pairing.
  entries_.push_back({name, size, crc});
  written_.push_back({static_cast<std::uint32_t>(header_at), crc, static_cast<std::uint32_t>(packed),
                      static_cast<std::uint32_t>(size), dos_date, method});
  return {};
}

// The directory is built in memory and checked against the ZIP32 limits before anything is
// written.
std::string ZipWriter::Finish() {
  const std::uint64_t directory_at = Position();
  std::string directory;
  for (std::size_t i = 0; i < written_.size(); ++i) {
    const Written& w = written_[i];
    const std::string& name = entries_[i].name;
    Put32(directory, zip::kCentralHeaderSignature);
    Put16(directory, 20);  // made by: MS-DOS, version 2.0
    PutCommon(directory, w.method, w.dos_date, w.crc, w.packed, w.size, name.size());
    Put16(directory, 0);  // comment length
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    // The stream position at which AddFile began this entry's local header.
    Put32(directory, w.offset);
    directory += name;
  }
  if (written_.size() >= 0xFFFF || directory_at + directory.size() >= kZip32Limit) {
    return "the archive would need ZIP64, which the self-extractor does not read";
  }
  std::string end;
  Put32(end, zip::kEndSignature);
  // Both disk numbers are 0, and the entry count then appears twice: once for this disk and once
  // in total.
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
    return "write failed";
  }
  return {};
}

namespace {

// True only when every requested byte arrived.
bool ReadAt(std::fstream& file, std::uint64_t at, std::string& bytes) {
  file.seekg(static_cast<std::streamoff>(at));
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<std::size_t>(file.gcount()) == bytes.size();
}

}  // namespace

// The shift is where the directory actually lies minus where the end record says it lies. It is
// added to every local header offset and to the directory offset, and both are rewritten in place
// at the same length. Example: directory_offset 9,000, directory_size 500 and the record at 49,500
// give a shift of 40,000, so the directory offset becomes 49,000.
std::string CountOffsetsFromFileStart(std::fstream& out, std::uint64_t start, std::uint64_t end) {
  // The end record: the last one in the archive's last 64 KiB, as the stub
  // finds it (the payload rules have checked it is there and sound).
  const std::uint64_t reach = zip::end::kSearchReach + zip::end::kSize;
  const std::uint64_t tail_size = end - start < reach ? end - start : reach;
  std::string tail(tail_size, '\0');
  if (!ReadAt(out, end - tail_size, tail)) {
    return "cannot read the archive back";
  }
  const std::size_t record = zip::FindLastEndRecord(tail);
  if (record == std::string::npos) {
    return "no end-of-central-directory record";
  }
  const std::uint64_t record_at = end - tail_size + record;
  const std::uint32_t directory_size = GetLittleEndian(tail, record + zip::end::kDirectorySize, 4),
                      directory_offset = GetLittleEndian(tail, record + zip::end::kDirectoryOffset, 4);
  if (std::uint64_t{directory_offset} + directory_size > record_at) {
    return "the central directory does not fit before the end record";
  }
  // What the offsets are off by: where they counted from, in the file.
  const std::uint64_t shift = record_at - directory_size - directory_offset;
  std::string directory(directory_size, '\0');
  if (!ReadAt(out, record_at - directory_size, directory)) {
    return "cannot read the archive back";
  }
  // The walk stops at the first record that lacks the central signature.
  for (std::size_t at = 0; at + zip::central::kSize <= directory.size() &&
                           GetLittleEndian(directory, at, 4) == zip::kCentralHeaderSignature;) {
    const std::uint64_t moved = GetLittleEndian(directory, at + zip::central::kLocalHeaderOffset, 4) + shift;
    if (moved >= kZip32Limit) {
      return "the archive would need ZIP64, which the self-extractor does not read";
    }
    PutLittleEndian(directory, at + zip::central::kLocalHeaderOffset, static_cast<std::uint32_t>(moved), 4);
    at += zip::CentralRecordLength(directory, at);
  }
  std::string end_record = tail.substr(record, zip::end::kSize);
  PutLittleEndian(end_record, zip::end::kDirectoryOffset, static_cast<std::uint32_t>(directory_offset + shift), 4);
  // Clears any eof or fail bits left by the reads so that the writes are not ignored.
  out.clear();
  out.seekp(static_cast<std::streamoff>(record_at - directory_size));
  out.write(directory.data(), static_cast<std::streamsize>(directory.size()));
  out.write(end_record.data(), static_cast<std::streamsize>(end_record.size()));
  // Leaves the put position at the end of the file for whatever is written next.
  out.seekp(0, std::ios::end);
  if (!out) {
    return "write failed";
  }
  return {};
}
