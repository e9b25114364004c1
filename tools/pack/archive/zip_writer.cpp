// The payload archive written entry by entry, by named fields.

#include "tools/pack/archive/zip_writer.h"

#include <algorithm>

#include "base/utf8.h"
#include "tools/pack/archive/compressor.h"
#include "unpack/zip_format.h"
#include "zlib.h"

namespace {

// The deflate window: a piece's dictionary never holds more than this many bytes.
constexpr std::size_t kDictionarySize = 32768;
// The refusal of an archive (or of the entry `name`) that would need ZIP64.
std::string NeedsZip64(const std::string& name = "") {
  // Called with no name, it refuses the archive as a whole rather than one entry.
  return Refused({name, "the archive would need ZIP64, which the self-extractor does not read"});
}

// Where a local header and a central record keep the fields they share.
struct SharedFields {
  // Byte offsets within a record. Each constant lists where one record kind keeps the fields both
  // kinds share, so Record fills either kind with one routine.
  std::size_t needed, flags, method, dos_time, crc, packed, size, name_length;
};
constexpr SharedFields kLocalFields{zip::local::kNeeded,  zip::local::kFlags,      zip::local::kMethod,
                                    zip::local::kDosTime, zip::local::kCrc,        zip::local::kPackedSize,
                                    zip::local::kSize32,  zip::local::kNameLength};
constexpr SharedFields kCentralFields{zip::central::kNeeded,  zip::central::kFlags,      zip::central::kMethod,
                                      zip::central::kDosTime, zip::central::kCrc,        zip::central::kPackedSize,
                                      zip::central::kSize32,  zip::central::kNameLength};

// A record of `size` bytes starting with `signature`, the entry's shared
// fields in their places, and its name after it.
std::string Record(std::uint32_t signature, std::size_t size, const SharedFields& at, const WrittenEntry& entry) {
  // Fields not written here stay zero, such as the extra-field length; callers append the name.
  std::string record(size, '\0');
  PutLittleEndian(record, 0, signature, 4);
  PutLittleEndian(record, at.needed, zip::kVersion20, 2);
  // The UTF-8 flag is set only for a name with a non-ASCII byte, since ASCII names read the same
  // either way.
  PutLittleEndian(record, at.flags, IsAscii(entry.name) ? 0 : zip::kFlagUtf8, 2);
  PutLittleEndian(record, at.method, entry.method, 2);
  // Time and date go in as one 4-byte field, starting at the time's offset.
  PutLittleEndian(record, at.dos_time, entry.dos_date, 4);
  PutLittleEndian(record, at.crc, entry.crc, 4);
  PutLittleEndian(record, at.packed, entry.packed, 4);
  // Sizes of 4 GiB or more were refused in AddFiles before any record is made, so the size fits 32
  // bits.
  PutLittleEndian(record, at.size, static_cast<std::uint32_t>(entry.size), 4);
  PutLittleEndian(record, at.name_length, static_cast<std::uint32_t>(entry.name.size()), 2);
  return record;
}

std::string LocalHeader(const WrittenEntry& entry) {
  // A local header is its fixed part followed by the name, with no extra field.
  return Record(zip::kLocalHeaderSignature, zip::local::kSize, kLocalFields, entry) + entry.name;
}

std::string CentralRecord(const WrittenEntry& entry) {
  std::string record = Record(zip::kCentralHeaderSignature, zip::central::kSize, kCentralFields, entry);
  // A name in UTF-8 made on NTFS, so that every zip tool reads it as UTF-8.
  PutLittleEndian(record, zip::central::kMadeBy, zip::kVersion20 | (IsAscii(entry.name) ? 0 : zip::kHostNtfs), 2);
  // Folders get the DOS folder attribute; files keep zero attributes.
  if (entry.folder) PutLittleEndian(record, zip::central::kExternalAttributes, zip::kDosFolder, 4);
  // The local header's offset as StartEntry recorded it.
  PutLittleEndian(record, zip::central::kLocalHeaderOffset, entry.offset, 4);
  return record + entry.name;
}

std::string EndRecord(std::size_t count, std::size_t directory_size, std::uint64_t directory_at) {
  std::string record(zip::end::kSize, '\0');
  PutLittleEndian(record, 0, zip::kEndSignature, 4);
  // The archive is on one disk, so the count on this disk equals the total count.
  PutLittleEndian(record, zip::end::kCountHere, static_cast<std::uint32_t>(count), 2);
  PutLittleEndian(record, zip::end::kCount, static_cast<std::uint32_t>(count), 2);
  PutLittleEndian(record, zip::end::kDirectorySize, static_cast<std::uint32_t>(directory_size), 4);
  PutLittleEndian(record, zip::end::kDirectoryOffset, static_cast<std::uint32_t>(directory_at), 4);
  return record;
}

// The last 32 KiB of what came before the next piece: `tail`, then `input`.
std::vector<unsigned char> NextDictionary(const std::vector<unsigned char>& tail,
                                          const std::vector<unsigned char>& input) {
  // Example: with a 10-byte tail and a 100-byte input, all 110 bytes are kept; with a full 32 KiB
  // tail and a 1 MiB input, the input's last 32 KiB is added and the front is trimmed, so only the
  // input's tail is left.
  std::vector<unsigned char> both = tail;
  both.insert(both.end(), input.end() - std::min(input.size(), kDictionarySize), input.end());
  if (both.size() > kDictionarySize) both.erase(both.begin(), both.end() - kDictionarySize);
  return both;
}

}  // namespace

std::string ZipWriter::Write(const void* data, std::size_t size) {
  // position_ is the offset of the next byte written. Direct writes through out_ in EndEntry do
  // not move it, so they are followed by a seek back to it.
  position_ += size;
  return out_.Write(data, size);
}

std::string ZipWriter::StartEntry(const PayloadFile& file) {
  // The local header's offset must fit the 32-bit field.
  if (position_ >= zip::kZip64Value) return NeedsZip64(file.name);
  WrittenEntry entry;
  entry.name = file.name;
  entry.size = file.size;
  // Below kZip64Value by the check above, so the offset fits 32 bits.
  entry.offset = static_cast<std::uint32_t>(position_);
  entry.dos_date = file.dos_date;
  entry.folder = file.folder();
  // Folders are always stored, since they hold no data.
  entry.method = level_ == kStoreLevel || entry.folder ? zip::kStored : zip::kDeflated;
  entries_.push_back(entry);
  // CRC and sizes are still zero here; EndEntry rewrites the header in place once they are known.
  const std::string header = LocalHeader(entry);  // a placeholder until the sizes are known
  return Write(header.data(), header.size());
}

std::string ZipWriter::StoreInstead(const PayloadFile& file) {
  WrittenEntry& entry = entries_.back();
  // Local headers carry no extra field, so the entry's data starts right after the fixed part and
  // the name. The file is read again and written over the deflated bytes.
  position_ = entry.offset + zip::local::kSize + entry.name.size();
  if (std::string error = out_.Seek(position_); !error.empty()) return error;
  File in;
  if (std::string error = in.Open(file.path, File::Mode::kRead); !error.empty())
    return Described({file.name, "cannot read it: " + error});
  std::vector<unsigned char> block(kPieceSize);
  uLong crc = crc32(0, nullptr, 0);
  for (std::uint64_t done = 0; done < file.size;) {
    std::size_t got = 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), file.size - done));
    if (std::string error = in.Read(block.data(), want, got); !error.empty())
      return Described({file.name, "cannot read it: " + error});
    if (got < want) return Described({file.name, "it changed while it was read"});
    crc = crc32(crc, block.data(), static_cast<uInt>(got));
    if (std::string error = Write(block.data(), got); !error.empty()) return error;
    done += got;
  }
  // The second read's CRC must equal the one the pieces gave; if the file changed between the two
  // reads, it is refused.
  if (crc != entry.crc) return Described({file.name, "it changed while it was read"});
  entry.method = zip::kStored;
  entry.packed = static_cast<std::uint32_t>(entry.size);
  return "";
}

std::string ZipWriter::EndEntry(const PayloadFile& file) {
  WrittenEntry& entry = entries_.back();
  // Deflate does not shrink it: it is stored instead, over what was deflated.
  if (entry.method == zip::kDeflated && entry.packed >= entry.size) {
    if (std::string error = StoreInstead(file); !error.empty()) return error;
  }
  // Checked again after storing, since StoreInstead moves position_.
  if (position_ >= zip::kZip64Value) return NeedsZip64(file.name);
  const std::string header = LocalHeader(entry);
  // The header is rewritten with the final method, CRC and sizes, then writing goes back to
  // position_.
  if (std::string error = out_.Seek(entry.offset); !error.empty()) return error;
  if (std::string error = out_.Write(header.data(), header.size()); !error.empty()) return error;
  return out_.Seek(position_);
}

std::string ZipWriter::AddFiles(const std::vector<PayloadFile>& files, const Progress& progress) {
  // The compressor's threads live only for this call; its destructor stops and joins them on every
  // return, including errors.
  Compressor compressor(level_, threads_);
  // Example: deflated data just over 4 GiB is clamped to kZip64Value, which is at least the
  // entry's size, so EndEntry stores the entry instead.
  std::uint64_t packed = 0;  // of the entry being written: deflated, it may pass 4 GiB

  // Writes the oldest piece back from the compressor: an entry's header
  // before its first, its sizes after its last.
  auto take_back = [&]() -> std::string {
    // Pieces come back in the order they were submitted, so an entry's pieces arrive together and
    // entries_.back() is always their entry.
    const std::unique_ptr<Piece> piece = compressor.Next();
    const PayloadFile& file = files[piece->entry];
    if (piece->first) {
      if (std::string error = StartEntry(file); !error.empty()) return error;
      packed = 0;
    }
    WrittenEntry& entry = entries_.back();
    // crc32_combine extends the running CRC by a piece's CRC, given the piece's length, so CRCs
    // computed on separate threads give the whole entry's.
    entry.crc = piece->first ? piece->crc
                             : static_cast<std::uint32_t>(crc32_combine(entry.crc, piece->crc, static_cast<z_off_t>(piece->size)));
    // A folder's entry holds no data.
    if (!file.folder()) {
      packed += piece->output.size();
      if (std::string error = Write(piece->output.data(), piece->output.size()); !error.empty()) return error;
    }
    if (!piece->last) return "";
    entry.packed = static_cast<std::uint32_t>(std::min<std::uint64_t>(packed, zip::kZip64Value));
    return EndEntry(file);
  };

  for (std::size_t i = 0; i < files.size(); ++i) {
    const PayloadFile& file = files[i];
    // The entry's size must fit the 32-bit size fields.
    if (file.size >= zip::kZip64Value) return NeedsZip64(file.name);
    File in;
    if (std::string error = file.folder() ? "" : in.Open(file.path, File::Mode::kRead); !error.empty())
      return Described({file.name, "cannot read it: " + error});
    const std::uint64_t piece_size = PieceSize(level_);
    std::vector<unsigned char> dictionary;
    std::uint64_t done = 0;
    do {
      auto piece = std::make_unique<Piece>();
      // Example: at level 6, a 2.5 MiB file gives pieces of 1 MiB, 1 MiB and 0.5 MiB; a folder or
      // an empty file gives a single empty piece that is both first and last.
      piece->size = static_cast<std::size_t>(std::min(piece_size, file.size - done));
      piece->input.resize(piece->size);
      std::size_t got = 0;
      if (std::string error = file.folder() ? "" : in.Read(piece->input.data(), piece->size, got); !error.empty())
        return Described({file.name, "cannot read it: " + error});
      // A short read means the file shrank after its size was taken.
      if (got < piece->size) return Described({file.name, "it changed while it was read"});
      piece->entry = i;
      piece->first = done == 0;
      done += piece->size;
      piece->last = done == file.size;
      if (piece->last && !file.folder()) {
        unsigned char more = 0;
        // After the last piece, one more byte must not be there; if it is, the file grew.
        if (!in.Read(&more, 1, got).empty() || got != 0) return Described({file.name, "it changed while it was read"});
      }
      // Only zlib's levels take a dictionary: the 32 KiB read before the piece, which does not
      // depend on the thread count.
      if (level_ != kStoreLevel && level_ != kBestLevel) {
        piece->dictionary = dictionary;
        if (!piece->last) dictionary = NextDictionary(dictionary, piece->input);
      }
      // Progress counts bytes read and handed to the compressor, not bytes written.
      if (progress) progress(piece->size);
      compressor.Submit(std::move(piece));
      // Bounds memory: once most_waiting pieces are queued, the oldest are taken back and written,
      // waiting for their compression, before more is read.
      while (compressor.waiting() >= compressor.most_waiting()) {
        if (std::string error = take_back(); !error.empty()) return error;
      }
    } while (done < file.size);
  }
  // After the last file, every remaining piece is written in order.
  while (compressor.waiting() > 0) {
    if (std::string error = take_back(); !error.empty()) return error;
  }
  return "";
}

std::string ZipWriter::Finish(std::uint64_t& end) {
  // The central directory starts right after the last entry's data.
  const std::uint64_t directory_at = position_;
  std::string directory;
  for (const WrittenEntry& entry : entries_) directory += CentralRecord(entry);
  // The entry count and the directory's end must both fit the end record's fields.
  if (entries_.size() >= zip::kZip64Count || directory_at + directory.size() >= zip::kZip64Value) return NeedsZip64();
  const std::string record = EndRecord(entries_.size(), directory.size(), directory_at);
  if (std::string error = Write(directory.data(), directory.size()); !error.empty()) return error;
  if (std::string error = Write(record.data(), record.size()); !error.empty()) return error;
  end = position_;
  return "";
}

std::vector<PayloadEntry> ZipWriter::Declared() const {
  std::vector<PayloadEntry> declared;
  // Each entry's name, size and CRC as finally written, after any switch to storing.
  for (const WrittenEntry& entry : entries_) declared.push_back({entry.name, entry.size, entry.crc});
  return declared;
}

namespace {

std::string ReadAt(File& file, std::uint64_t at, std::string& bytes) {
  std::size_t got = 0;
  if (std::string error = file.Seek(at); !error.empty()) return error;
  if (std::string error = file.Read(bytes.data(), bytes.size(), got); !error.empty()) return error;
  // A short read is reported as an error, not returned as partial bytes.
  return got == bytes.size() ? "" : "it ends early";
}

// Sets every time the extra field `extra` carries to `instant` (seconds since
// 1970): the extended timestamp's (0x5455: Unix times) and NTFS's (0x000A:
// FILETIMEs), which zip tools show before the DOS date.
void RedateExtra(char* extra, std::size_t size, std::int64_t instant) {
  constexpr std::uint16_t kTimestamp = 0x5455, kNtfs = 0x000A;
  // An extra field is a run of blocks, each a 2-byte id, a 2-byte length and then the data.
  for (std::size_t at = 0; at + 4 <= size;) {
    const std::uint32_t id = GetLittleEndian(extra + at, 2), length = GetLittleEndian(extra + at + 2, 2);
    char* block = extra + at + 4;
    // A block that claims more bytes than are left stops the walk; nothing from it onward is
    // changed.
    if (length > size - at - 4) return;
    if (id == kTimestamp && length >= 1) {
      // After the flags byte, each full 4-byte time in the block is set.
      for (std::size_t time = 1; time + 4 <= length; time += 4)
        PutLittleEndian(block + time, static_cast<std::uint32_t>(instant), 4);
    } else if (id == kNtfs) {
      // Attributes tagged 1 hold the three FILETIMEs (100 ns since 1601).
      const std::uint64_t filetime = (static_cast<std::uint64_t>(instant) + 11644473600ull) * 10000000ull;
      // Tagged attributes start after 4 reserved bytes; each has a 2-byte tag and a 2-byte size.
      for (std::size_t tag = 4; tag + 4 <= length;) {
        const std::uint32_t kind = GetLittleEndian(block + tag, 2), tag_size = GetLittleEndian(block + tag + 2, 2);
        if (kind == 1 && tag_size >= 24 && tag + 4 + tag_size <= length) {
          // The three 8-byte times, at tag + 4, + 12 and + 20, are each written low half first,
          // then high half.
          for (std::size_t time = tag + 4; time < tag + 28; time += 8) {
            PutLittleEndian(block + time, static_cast<std::uint32_t>(filetime), 4);
            PutLittleEndian(block + time + 4, static_cast<std::uint32_t>(filetime >> 32), 4);
          }
        }
        tag += 4 + tag_size;
      }
    }
    at += 4 + length;
  }
}

}  // namespace

// Moves a finished archive's offsets so that they count from the start of `out`, and can redate
// every entry. Only the central directory, the end record and, when dating, each local header are
// rewritten.
std::string TakeArchive(File& out, std::uint64_t start, std::uint64_t end, const std::optional<EntryDate>& date) {
  // The end record: the last one in the archive's last 64 KiB, as the stub
  // finds it (the payload rules have checked it is there and sound).
  const std::uint64_t reach = zip::end::kSearchReach + zip::end::kSize;
  // An archive shorter than the search reach is read whole.
  const std::uint64_t tail_size = end - start < reach ? end - start : reach;
  std::string tail(tail_size, '\0');
  if (std::string error = ReadAt(out, end - tail_size, tail); !error.empty()) return "cannot read it back: " + error;
  const std::size_t record = zip::FindLastEndRecord(tail);
  if (record == std::string::npos) return "no end-of-central-directory record";
  const std::uint64_t record_at = end - tail_size + record;
  const std::uint32_t directory_size = GetLittleEndian(tail, record + zip::end::kDirectorySize, 4),
                      directory_offset = GetLittleEndian(tail, record + zip::end::kDirectoryOffset, 4);
  if (std::uint64_t{directory_offset} + directory_size > record_at)
    return "the central directory does not fit before the end record";
  // What the offsets are off by: where they counted from, in the file.
  const std::uint64_t shift = record_at - directory_size - directory_offset;
  std::string directory(directory_size, '\0');
  if (std::string error = ReadAt(out, record_at - directory_size, directory); !error.empty())
    return "cannot read it back: " + error;
  // The walk goes on while a whole record fits and starts with the central signature.
  for (std::size_t at = 0; at + zip::central::kSize <= directory.size() &&
                           GetLittleEndian(directory, at, 4) == zip::kCentralHeaderSignature;) {
    const std::uint64_t moved = GetLittleEndian(directory, at + zip::central::kLocalHeaderOffset, 4) + shift;
    // An offset moved past 32 bits cannot be written without ZIP64.
    if (moved >= zip::kZip64Value) return NeedsZip64();
    PutLittleEndian(directory, at + zip::central::kLocalHeaderOffset, static_cast<std::uint32_t>(moved), 4);
    if (date) {
      // The central record's date and times, and its local header's.
      PutLittleEndian(directory, at + zip::central::kDosTime, date->dos, 4);
      const std::size_t name = GetLittleEndian(directory, at + zip::central::kNameLength, 2);
      RedateExtra(directory.data() + at + zip::central::kSize + name,
                  GetLittleEndian(directory, at + zip::central::kExtraLength, 2), date->instant);
      std::string header(zip::local::kSize, '\0');
      // The fixed part is read first to learn the name and extra lengths, then the whole header is
      // read, so its extra field can be redated.
      if (std::string error = ReadAt(out, moved, header); !error.empty()) return "cannot read it back: " + error;
      std::string local(zip::local::kSize + GetLittleEndian(header, zip::local::kNameLength, 2) +
                            GetLittleEndian(header, zip::local::kExtraLength, 2),
                        '\0');
      if (std::string error = ReadAt(out, moved, local); !error.empty()) return "cannot read it back: " + error;
      PutLittleEndian(local, zip::local::kDosTime, date->dos, 4);
      RedateExtra(local.data() + zip::local::kSize + GetLittleEndian(header, zip::local::kNameLength, 2),
                  GetLittleEndian(header, zip::local::kExtraLength, 2), date->instant);
      if (std::string error = out.Seek(moved); !error.empty()) return error;
      if (std::string error = out.Write(local.data(), local.size()); !error.empty()) return error;
    }
    at += zip::CentralRecordLength(directory, at);
  }
  std::string end_record = tail.substr(record, zip::end::kSize);
  // A copy of the end record, with only the directory offset moved.
  PutLittleEndian(end_record, zip::end::kDirectoryOffset, static_cast<std::uint32_t>(directory_offset + shift), 4);
  // The directory and the end record are written back where they were read; their lengths are
  // unchanged, so nothing else moves.
  if (std::string error = out.Seek(record_at - directory_size); !error.empty()) return error;
  if (std::string error = out.Write(directory.data(), directory.size()); !error.empty()) return error;
  if (std::string error = out.Write(end_record.data(), end_record.size()); !error.empty()) return error;
  // Leaves `out` positioned at the archive's end.
  return out.Seek(end);
}
