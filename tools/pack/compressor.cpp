// Pieces of the entries deflated on every core, with zlib or libdeflate.

#include "tools/pack/compressor.h"

#include "libdeflate.h"
#include "zlib.h"

namespace {

// 12 is libdeflate's strongest level.
constexpr int kLibdeflateStrongest = 12;

// One thread's compressor, kept from piece to piece.
class PieceDeflater {
 public:
  // kBestLevel uses libdeflate and kStoreLevel needs no compressor; every other level opens a raw
  // deflate stream (negative window bits: no zlib header or trailer). ready_ is set only when that
  // succeeds, so the destructor ends only a stream that was opened.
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
    // The CRC is taken from the input before storing swaps it away or compression clears it; each
    // piece's CRC starts from 0.
    piece.crc = static_cast<std::uint32_t>(crc32(0, piece.input.data(), static_cast<uInt>(piece.input.size())));
    if (level_ == kStoreLevel) {
      // Storing moves the bytes by swapping, with no copy.
      piece.output.swap(piece.input);
    } else if (level_ == kBestLevel) {
      // The whole entry at once: libdeflate ends every stream it makes.
      piece.output.resize(libdeflate_deflate_compress_bound(best_, piece.input.size()));
      // The output is sized to libdeflate's bound so the result fits, then trimmed to the count of
      // bytes written.
      piece.output.resize(libdeflate_deflate_compress(best_, piece.input.data(), piece.input.size(),
                                                      piece.output.data(), piece.output.size()));
    } else {
      Deflate(piece);
    }
    // The input is freed as soon as it is compressed, while the piece may still wait in the queue.
    piece.input = {};
  }

 private:
  // The piece as part of a stream: with its dictionary, ending on a byte
  // boundary (an empty stored block) where the stream goes on.
  void Deflate(Piece& piece) {
    // A reset per piece lets one thread's stream serve pieces of any entry, and the dictionary
    // lets back-references reach into the data before the piece.
    deflateReset(&stream_);
    if (!piece.dictionary.empty())
      deflateSetDictionary(&stream_, piece.dictionary.data(), static_cast<uInt>(piece.dictionary.size()));
    stream_.next_in = piece.input.data();
    stream_.avail_in = static_cast<uInt>(piece.input.size());
    // The 16 bytes leave room past deflateBound for what the flush appends.
    piece.output.resize(deflateBound(&stream_, piece.input.size()) + 16);
    std::size_t produced = 0;
    // Only an entry's last piece finishes the stream; a sync flush ends the others on a byte
    // boundary, so the pieces' outputs can be joined one after another.
    const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      stream_.next_out = piece.output.data() + produced;
      stream_.avail_out = static_cast<uInt>(piece.output.size() - produced);
      const int status = deflate(&stream_, flush);
      produced = piece.output.size() - stream_.avail_out;
      // Without an end of stream, the flush is done once all input is taken and output space is
      // left over; otherwise the buffer doubles and deflate resumes at `produced`.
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
  // hardware_concurrency gives 0 when it cannot tell, so at least one thread is used.
  return cores ? cores : 1;
}

Compressor::Compressor(int level, unsigned threads) : level_(level) {
  if (threads == 0) threads = 1;
  // A best piece is a whole entry: fewer of them wait.
  most_waiting_ = level == kBestLevel ? threads + 1 : 2 * threads + 2;
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

// stopping_ is set under the lock so each waiting worker sees it; workers return without
// compressing any pieces still queued.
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

// Next returns pieces in the order they were submitted, waiting on the oldest even when later ones
// finish first. It must be called only while a submitted piece is still untaken.
std::unique_ptr<Piece> Compressor::Next() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return queue_.front()->done; });
  std::unique_ptr<Piece> piece = std::move(queue_.front());
  queue_.pop_front();
  // The popped piece was done, so it had been started; next_to_start_ drops by one because every
  // index shifts down by one.
  --next_to_start_;
  return piece;
}

// Each thread keeps its own deflater. next_to_start_ is the queue index of the first piece no
// worker took yet.
void Compressor::Work() {
  PieceDeflater deflater(level_);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || next_to_start_ < queue_.size(); });
    if (stopping_) return;
    Piece* piece = queue_[next_to_start_++].get();
    lock.unlock();
    // Compression runs outside the lock. The Piece pointer stays valid because Next removes only a
    // piece already marked done.
    deflater.Compress(*piece);
    lock.lock();
    piece->done = true;
    changed_.notify_all();
  }
}
