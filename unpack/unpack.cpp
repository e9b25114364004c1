// The unpack routine: every selected entry of the archive checked and written whole, or not at all.

#include "unpack/unpack.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/path_text.h"
#include "base/text_view.h"
#include "base/utf8.h"
#include "base/unique_handle.h"
#include "unpack/entry_name.h"
#include "unpack/pe_image.h"
#include "unpack/wildcard.h"
#include "unpack/zip_format.h"
#include "unpack/unzip_positions.h"
#include "ioapi.h"
#include "unzip.h"

namespace {

ProgressCallback g_progress_callback = nullptr;
ChunkCallback g_chunk_callback = nullptr;

// Services the caller; false when it asks for the unpacking to stop.
bool GoOn() { return !g_chunk_callback || g_chunk_callback(); }

struct ArchiveTraits {
  using Value = unzFile;
  static Value Invalid() { return nullptr; }
  static void Close(Value archive) { unzClose(archive); }
};
using Archive = UniqueHandle<ArchiveTraits>;

// minizip's view of the archive file: its signed bytes only, read through
// two read-ahead windows, as minizip reads headers a byte at a time. Its
// reads turn between the central directory and the entries' records: each
// keeps a window of its own (a miss refills the one used less recently), so
// that neither refills the other's on every entry. On a slow medium (a
// network share, a disc) every read is dear: a few thousand entries cost a
// few hundred reads, not two for each entry.
class MinizipStream {
 public:
  static constexpr std::uint32_t kReadAhead = 65536;  // bytes of each window
  static constexpr std::uint32_t kBufferSize = 2 * kReadAhead;

  // `buffer` holds kBufferSize bytes.
  MinizipStream(ArchiveFile& file, char* buffer)
      : file_(file), limit_(BytesBeforeCertificateTable(file)), windows_{{buffer}, {buffer + kReadAhead}} {}

  std::uint32_t Read(void* data, std::uint32_t length) {
    char* out = static_cast<char*>(data);
    std::uint32_t done = 0;
    while (done < length && position_ < limit_) {
      const std::uint64_t left = limit_ - position_;
      std::uint32_t want = length - done;
      if (want > left) want = static_cast<std::uint32_t>(left);
      if (Window* window = WindowHolding(position_)) {
        const std::uint64_t at = position_ - window->from;
        std::uint32_t take = static_cast<std::uint32_t>(window->size - at);
        if (take > want) take = want;
        std::memcpy(out + done, window->bytes + at, take);
        done += take;
        position_ += take;
        recent_ = window;
        continue;
      }
      std::uint32_t got;
      if (want >= kReadAhead) {
        got = file_.ReadAt(position_, out + done, want);
        done += got;
        position_ += got;
      } else {
        // On a boundary of the window's size: minizip looks for the end
        // records backwards, a kilobyte at a time.
        Window& window = *(recent_ == &windows_[0] ? &windows_[1] : &windows_[0]);
        window.from = position_ - position_ % kReadAhead;
        const std::uint64_t rest = limit_ - window.from;
        got = window.size = file_.ReadAt(window.from, window.bytes, rest < kReadAhead ? static_cast<std::uint32_t>(rest) : kReadAhead);
        recent_ = &window;
        if (got <= position_ - window.from) got = 0;  // short of the position itself
      }
      if (got == 0) {
        failed_ = true;
        break;
      }
    }
    return done;
  }
  std::uint64_t Tell() const { return position_; }
  bool Seek(std::uint64_t offset, int origin) {
    std::uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = position_;
    else if (origin == ZLIB_FILEFUNC_SEEK_END) base = limit_;
    else if (origin != ZLIB_FILEFUNC_SEEK_SET) return false;
    // A move back arrives as its two's complement (minizip steps back over
    // an extra field it has read): the sum wraps around to the place meant.
    const std::uint64_t target = base + offset;
    if (target > limit_) return false;
    position_ = target;
    return true;
  }
  bool failed() const { return failed_; }

 private:
  struct Window {
    char* bytes;
    std::uint64_t from = 0;
    std::uint32_t size = 0;
  };

  Window* WindowHolding(std::uint64_t position) {
    for (Window& window : windows_) {
      if (position >= window.from && position - window.from < window.size) return &window;
    }
    return nullptr;
  }

  ArchiveFile& file_;
  const std::uint64_t limit_;
  Window windows_[2];
  Window* recent_ = nullptr;
  std::uint64_t position_ = 0;
  bool failed_ = false;
};

MinizipStream& StreamOf(voidpf stream) { return *static_cast<MinizipStream*>(stream); }

// The "file name" minizip hands to the open function is the stream itself.
voidpf OpenStream(voidpf, const void* stream, int) { return const_cast<void*>(stream); }
uLong ReadStream(voidpf, voidpf stream, void* data, uLong length) {
  return StreamOf(stream).Read(data, static_cast<std::uint32_t>(length));
}
uLong WriteStream(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T TellStream(voidpf, voidpf stream) { return StreamOf(stream).Tell(); }
long SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  return StreamOf(stream).Seek(offset, origin) ? 0 : -1;
}
int CloseStream(voidpf, voidpf) { return 0; }
int StreamError(voidpf, voidpf stream) { return StreamOf(stream).failed() ? 1 : 0; }

unzFile OpenArchive(MinizipStream& stream) {
  zlib_filefunc64_def functions = {OpenStream, ReadStream, WriteStream, TellStream,
                                   SeekStream, CloseStream, StreamError, nullptr};
  return unzOpen2_64(&stream, &functions);
}

// One entry's local record: its local header, name, extra field and data.
struct Extent {
  std::uint64_t start, end;
};

int ByStart(const void* a, const void* b) {
  const std::uint64_t x = static_cast<const Extent*>(a)->start, y = static_cast<const Extent*>(b)->start;
  return x < y ? -1 : x > y ? 1 : 0;
}

// The end of the local record at `start` of an entry with `packed` bytes of
// data, from the name and extra-field lengths its local header gives (none
// when it cannot be read, which minizip then refuses too); 0 when it cannot
// be counted.
std::uint64_t LocalRecordEnd(MinizipStream& stream, std::uint64_t start, std::uint64_t packed) {
  unsigned char header[zip::local::kSize] = {};
  std::uint64_t lengths = 0;
  if (stream.Seek(start, ZLIB_FILEFUNC_SEEK_SET) && stream.Read(header, zip::local::kSize) == zip::local::kSize)
    lengths = GetLittleEndian(header + zip::local::kNameLength, 2) + GetLittleEndian(header + zip::local::kExtraLength, 2);
  const std::uint64_t end = start + zip::local::kSize + lengths + packed;
  return end > start && packed < end ? end : 0;
}

// Whether every entry has bytes of its own, as minizip locates them: no two
// local records overlap and none runs into the central directory. Entries
// that share their data make a few kilobytes unpack to any size. The
// caller's window is serviced between entries, as during the unpacking.
bool RecordsAreSeparate(unzFile archive, MinizipStream& stream) {
  const std::uint64_t central_directory = MrvCentralDirectoryAt(archive);
  HeapBlock block;
  std::size_t count = 0, capacity = 0;
  for (int status = unzGoToFirstFile(archive); status == UNZ_OK; status = unzGoToNextFile(archive)) {
    if (!GoOn()) return false;
    unz_file_info64 info;
    // An entry minizip cannot describe is passed over by the unpacking too.
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) continue;
    const std::uint64_t start = MrvLocalHeaderAt(archive);
    const std::uint64_t end = LocalRecordEnd(stream, start, info.compressed_size);
    if (end == 0 || end > central_directory) return false;
    if (count == capacity) {
      capacity = capacity ? capacity * 2 : 64;
      void* grown = std::realloc(block.get(), capacity * sizeof(Extent));
      if (!grown) return false;
      block.release();
      block.reset(static_cast<char*>(grown));
    }
    reinterpret_cast<Extent*>(block.get())[count++] = {start, end};
  }
  Extent* extents = reinterpret_cast<Extent*>(block.get());
  if (count > 1) std::qsort(extents, count, sizeof(Extent), ByStart);
  for (std::size_t i = 1; i < count; ++i) {
    if (extents[i - 1].end > extents[i].start) return false;
  }
  return true;
}

// The archive in `file` opened through minizip, with the buffer of its reads.
class OpenedArchive {
 public:
  explicit OpenedArchive(ArchiveFile& file)
      : buffer_(static_cast<char*>(std::malloc(MinizipStream::kBufferSize))),
        stream_(file, buffer_.get()),
        archive_(buffer_ ? OpenArchive(stream_) : nullptr) {}
  explicit operator bool() const { return static_cast<bool>(archive_); }
  unzFile get() const { return archive_.get(); }
  bool EntriesHaveSeparateData() { return RecordsAreSeparate(archive_.get(), stream_); }

 private:
  HeapBlock buffer_;
  MinizipStream stream_;
  Archive archive_;
};

constexpr unsigned kChunkSize = 102400;

// The current entry's name as the steps change it; it is also what the report
// after the entry carries. Its buffer holds kLongestEntryName bytes and the
// terminator.
class WorkingName {
 public:
  explicit WorkingName(char* buffer) : text_(buffer) { text_[0] = '\0'; }
  // `text` may point into this name.
  void Set(std::string_view text) {
    if (!text.empty()) std::memmove(text_, text.data(), text.size());
    size_ = text.size();
    text_[size_] = '\0';
  }
  void UseBackslashes() {
    for (std::size_t i = 0; i < size_; ++i) {
      if (text_[i] == '/') text_[i] = '\\';
    }
  }
  std::string_view view() const { return {text_, size_}; }
  const char* c_str() const { return text_; }

 private:
  char* text_;
  std::size_t size_ = 0;
};

enum class CopyResult { NotCreated, Complete, Failed };

// Copies the open entry into a new file at `path` and stamps it with `date`.
// Complete only when the file holds exactly the entry's data: every write
// went through, the data ran to the declared size, and the CRC-32 matched.
// minizip checks the CRC-32 on closing the entry, and only when the declared
// size was produced, so a stream that ends early is caught by the count.
CopyResult CopyEntry(UnpackOutput& output, unzFile archive, const unz_file_info& info, const OutputPath& path,
                     bool replace, DateValue date, char* chunk) {
  if (!output.Create(path, replace)) return CopyResult::NotCreated;
  std::uint64_t produced = 0;
  bool intact = true;
  int count;
  while ((count = unzReadCurrentFile(archive, chunk, kChunkSize)) > 0) {
    produced += static_cast<unsigned>(count);
    if (!output.Write(chunk, static_cast<std::uint32_t>(count)) || !GoOn()) {
      intact = false;
      break;
    }
  }
  if (count < 0) intact = false;
  if (!output.Flush()) intact = false;
  if (unzCloseCurrentFile(archive) != UNZ_OK) intact = false;
  if (produced != info.uncompressed_size) intact = false;
  if (intact) output.Stamp(date);
  if (!output.Close()) intact = false;
  return intact ? CopyResult::Complete : CopyResult::Failed;
}

class Unpacker {
 public:
  Unpacker(UnpackOutput& output, unzFile archive, std::string_view pattern, const PathText& base, int mode,
           char* chunk, char* working_buffer)
      : output_(output), archive_(archive), pattern_(pattern), base_(base), mode_(mode), chunk_(chunk),
        working_(working_buffer) {}

  // Handles the current entry, stored as `stored` with the extra field
  // `extra`. True when its file was written.
  bool Unpack(const unz_file_info& info, std::string_view stored, std::string_view extra) {
    const EntryName name = ReadEntryName(stored, extra, info.flag);
    working_.Set(TrimSpaces(Head(name.bytes, mode_ == UnpackFlat ? kEntryNameLimit : kLongestEntryName)));
    working_.UseBackslashes();
    // A name that claims UTF-8 and is none (overlong forms, halves of
    // surrogates, cut sequences) is a hostile one.
    if (name.utf8 && !IsStrictUtf8(working_.view())) return false;

    const bool selected = MatchWildcard(FilePart(working_.view()), pattern_) ||
                          (info.uncompressed_size == 0 && mode_ == UnpackWithFolders);
    if (!selected) {
      working_.Set({});
      return false;
    }
    const bool folder_entry = working_.view().ends_with('\\') && mode_ == UnpackWithFolders;
    const std::string_view output_name =
        mode_ == UnpackFlat ? FilePart(working_.view()) : RemoveDrivePrefix(working_.view());
    // A name that would lead out of the destination or to a device is passed
    // over like an entry that does not open.
    if (!IsSafeOutputName(output_name, {name.utf8, mode_ != UnpackFlat})) return false;
    if (unzOpenCurrentFile(archive_) != UNZ_OK) return false;

    if (!destination_made_) {
      output_.MakeFolders({base_.view(), {}, false});
      destination_made_ = true;
    }
    working_.Set(output_name);
    const OutputPath path{base_.view(), working_.view(), name.utf8};
    if (folder_entry) {
      output_.MakeFolders(path);
      return false;
    }
    if (mode_ != UnpackFlat && !output_.MakeFolders({base_.view(), FolderPart(working_.view()), name.utf8}))
      return false;

    // The entry's date to the minute: the recorded seconds are dropped.
    const tm_unz& fields = info.tmu_date;
    const DateValue date = MakeDateValue(static_cast<int>(fields.tm_year), static_cast<int>(fields.tm_mon) + 1,
                                         static_cast<int>(fields.tm_mday), static_cast<int>(fields.tm_hour),
                                         static_cast<int>(fields.tm_min), 0);
    // Flat, a later entry of one name replaces an earlier; in a tree the first stays.
    switch (CopyEntry(output_, archive_, info, path, mode_ == UnpackFlat, date, chunk_)) {
      case CopyResult::Complete:
        return true;
      case CopyResult::Failed:
        // Nothing corrupt or cut short is handed on.
        output_.Remove(path);
        return false;
      case CopyResult::NotCreated:
        break;
    }
    return false;
  }

  const char* working_name() const { return working_.c_str(); }

 private:
  UnpackOutput& output_;
  unzFile archive_;
  std::string_view pattern_;
  const PathText& base_;
  int mode_;
  char* chunk_;  // one copy buffer for the whole archive
  bool destination_made_ = false;
  WorkingName working_;
};

void Report(const char* name, double share) {
  if (g_progress_callback) g_progress_callback(name, static_cast<float>(share * 100.0));
}

// The share of entries visited. An archive whose entry count is 0, or lower
// than what its central directory yields, reports every entry as the whole.
double VisitedShare(int visited, unsigned long total) {
  if (total == 0 || static_cast<unsigned long>(visited) >= total) return 1.0;
  return static_cast<double>(visited) / static_cast<double>(total);
}

}  // namespace

int SetOverallProgressCallback(ProgressCallback callback) {
  g_progress_callback = callback;
  return 0;
}

void SetChunkCallback(ChunkCallback callback) { g_chunk_callback = callback; }

bool EntriesHaveSeparateData(ArchiveFile& file) {
  OpenedArchive archive(file);
  return archive && archive.EntriesHaveSeparateData();
}

int UnpackArchiveTo(UnpackOutput& output, ArchiveFile& file, const char* pattern, const char* destination,
                    int mode) {
  const std::string_view selection = pattern && *pattern ? std::string_view(pattern) : "*.*";
  OpenedArchive archive(file);
  if (!archive) return 0;
  // A hostile archive is refused whole, before anything is written.
  if (!archive.EntriesHaveSeparateData()) return 0;
  unz_global_info global = {};
  unzGetGlobalInfo(archive.get(), &global);
  // The stored name, its extra field, and the name as the steps change it,
  // each as long as ZIP holds one.
  constexpr std::size_t kFieldRoom = kLongestEntryName + 1;
  HeapBlock buffers(static_cast<char*>(std::malloc(3 * kFieldRoom)));
  HeapBlock chunk(static_cast<char*>(std::malloc(kChunkSize)));
  if (!buffers || !chunk) return 0;
  char* const stored = buffers.get();
  char* const extra = stored + kFieldRoom;

  // A destination too long to hold any name below it can take nothing.
  PathText base;
  if (!base.Assign(destination ? destination : "") || (base.back() != '\\' && !base.Append('\\')))
    return 0;

  Unpacker unpacker(output, archive.get(), selection, base, mode, chunk.get(), extra + kFieldRoom);
  int visited = 0;
  int written = 0;
  for (int status = unzGoToFirstFile(archive.get()); status == UNZ_OK && GoOn();
       status = unzGoToNextFile(archive.get())) {
    unz_file_info info;
    if (unzGetCurrentFileInfo(archive.get(), &info, stored, kLongestEntryName, extra, kLongestEntryName, nullptr,
                              0) == UNZ_OK) {
      ++visited;
      if (unpacker.Unpack(info, {stored, info.size_filename < kFieldRoom ? info.size_filename : kLongestEntryName},
                          {extra, info.size_file_extra < kFieldRoom ? info.size_file_extra : kLongestEntryName}))
        ++written;
    }
    Report(unpacker.working_name(), VisitedShare(visited, global.number_entry));
  }
  Report("", 1.0);
  return written;
}
