// Pieces of the entries deflated on every core, with zlib or libdeflate.

#include "tools/pack/archive/compressor.h"

#include "libdeflate.h"
#include "zlib.h"

namespace {

constexpr int kLibdeflateStrongest = 12;
// An empty stored block's length fields, and the byte its header may need.
constexpr std::size_t kSyncMarkSize = 5;

// Turns a whole deflate stream into the start of a longer one, as zlib's
// gzjoin does: walks its blocks with inflate to find the last one's header,
// clears its final bit, and ends the stream with an empty stored block, so
// that the next piece's blocks start on a byte boundary. libdeflate's own
// streams always inflate, so the walk cannot fail on them.
void LetTheStreamGoOn(std::vector<unsigned char>& deflated) {
  z_stream stream = {};
  inflateInit2(&stream, -MAX_WBITS);
  stream.next_in = deflated.data();
  stream.avail_in = static_cast<uInt>(deflated.size());
  unsigned char discarded[1 << 15];
  // The final bit of the block being inflated: its byte, and the bit in it.
  std::size_t header_byte = 0;
  unsigned header_bit = 1;
  // The bits left unused in the last byte read when the latest block ended.
  unsigned unused = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = discarded;
    stream.avail_out = sizeof(discarded);
    status = inflate(&stream, Z_BLOCK);
    if (status != Z_OK || !(stream.data_type & 128)) continue;
    unused = stream.data_type & 7;
    // After a block other than the last, the next header starts after the unused bits.
    if (!(stream.data_type & 64)) {
      header_byte = static_cast<std::size_t>(stream.next_in - deflated.data()) - (unused ? 1 : 0);
      header_bit = unused ? 0x100u >> unused : 1;
    }
  }
  inflateEnd(&stream);
  deflated[header_byte] &= static_cast<unsigned char>(~header_bit);
  // A stored block's three header bits are all zero, as libdeflate's padding
  // is; its lengths start on a byte boundary.
  if (unused < 3) deflated.push_back(0);
  for (unsigned char length : {0x00, 0x00, 0xFF, 0xFF}) deflated.push_back(length);
}

// One thread's compressor, kept from piece to piece.
class PieceDeflater {
 public:
  explicit PieceDeflater(int level) : level_(level) {
    if (level_ == kBestLevel) {
      best_ = libdeflate_alloc_compressor(kLibdeflateStrongest);
    } else if (level_ != kStoreLevel) {
      ready_ = deflateInit2(&stream_, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
  }
  ~PieceDeflater() {
    if (best_) libdeflate_free_compressor(best_);
    if (ready_) deflateEnd(&stream_);
  }

  void Compress(Piece& piece) {
    piece.crc = static_cast<std::uint32_t>(crc32(0, piece.input.data(), static_cast<uInt>(piece.input.size())));
    if (level_ == kStoreLevel) {
      piece.output.swap(piece.input);
    } else if (level_ == kBestLevel) {
      piece.output.resize(libdeflate_deflate_compress_bound(best_, piece.input.size()) + kSyncMarkSize);
      piece.output.resize(libdeflate_deflate_compress(best_, piece.input.data(), piece.input.size(),
                                                      piece.output.data(), piece.output.size()));
      if (!piece.last) LetTheStreamGoOn(piece.output);
    } else {
      Deflate(piece);
    }
    piece.input = {};
  }

 private:
  // The piece as part of a stream: with its dictionary, ending on a byte
  // boundary (an empty stored block) where the stream goes on.
  void Deflate(Piece& piece) {
    deflateReset(&stream_);
    if (!piece.dictionary.empty())
      deflateSetDictionary(&stream_, piece.dictionary.data(), static_cast<uInt>(piece.dictionary.size()));
    stream_.next_in = piece.input.data();
    stream_.avail_in = static_cast<uInt>(piece.input.size());
    piece.output.resize(deflateBound(&stream_, piece.input.size()) + 16);
    std::size_t produced = 0;
    const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      stream_.next_out = piece.output.data() + produced;
      stream_.avail_out = static_cast<uInt>(piece.output.size() - produced);
      const int status = deflate(&stream_, flush);
      produced = piece.output.size() - stream_.avail_out;
      if (status == Z_STREAM_END || (stream_.avail_out != 0 && stream_.avail_in == 0)) break;
      piece.output.resize(piece.output.size() * 2);
    }
    piece.output.resize(produced);
  }

  int level_;
  z_stream stream_ = {};
  bool ready_ = false;
  libdeflate_compressor* best_ = nullptr;
};

}  // namespace

unsigned CoreCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores ? cores : 1;
}

Compressor::Compressor(int level, unsigned threads) : level_(level) {
  if (threads == 0) threads = 1;
  most_waiting_ = 2 * threads + 2;
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

Compressor::~Compressor() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void Compressor::Submit(std::unique_ptr<Piece> piece) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(piece));
  }
  changed_.notify_all();
}

std::unique_ptr<Piece> Compressor::Next() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return queue_.front()->done; });
  std::unique_ptr<Piece> piece = std::move(queue_.front());
  queue_.pop_front();
  --next_to_start_;
  return piece;
}

void Compressor::Work() {
  PieceDeflater deflater(level_);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || next_to_start_ < queue_.size(); });
    if (stopping_) return;
    Piece* piece = queue_[next_to_start_++].get();
    lock.unlock();
    deflater.Compress(*piece);
    lock.lock();
    piece->done = true;
    changed_.notify_all();
  }
}
