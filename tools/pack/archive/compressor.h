#pragma once
// Compressing the entries' data on every core. An entry's bytes are cut into
// pieces of a fixed size; each piece is deflated on its own, with the 32 KiB
// before it as its dictionary, and ends on a byte boundary, so that the pieces
// join into one deflate stream (pigz's way) whose bytes do not depend on how
// many threads made them. The best level is libdeflate's strongest, which
// takes no dictionary and always ends its stream: its pieces are larger, and
// each but an entry's last has its final-block bit cleared and a byte boundary
// added after it. Pieces come back in the order they were given, each with
// the CRC-32 of its bytes.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Levels as zip has them: 0 stores, 1 to 9 are zlib's, kBestLevel libdeflate's strongest.
inline constexpr int kStoreLevel = 0;
inline constexpr int kDefaultLevel = 6;
inline constexpr int kBestLevel = 10;

// The bytes of a piece: every piece of an entry but its last holds this many.
inline constexpr std::size_t kPieceSize = 1 << 20;
inline constexpr std::size_t kBestPieceSize = 4 << 20;
inline constexpr std::size_t PieceSize(int level) { return level == kBestLevel ? kBestPieceSize : kPieceSize; }

struct Piece {
  std::size_t entry = 0;  // which entry of the caller's it belongs to
  bool first = false;     // the entry's first piece
  std::size_t size = 0;   // of the input
  std::vector<unsigned char> input;
  std::vector<unsigned char> dictionary;  // up to 32 KiB of the entry before the piece (not at kBestLevel)
  bool last = false;                      // the entry's stream ends with it
  // Made by the compressor.
  std::vector<unsigned char> output;  // deflated bytes, or the input itself at kStoreLevel
  std::uint32_t crc = 0;              // CRC-32 of the input
  bool done = false;
};

class Compressor {
 public:
  // `threads` compress at once (at least one).
  Compressor(int level, unsigned threads);
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Hands over a piece to compress.
  void Submit(std::unique_ptr<Piece> piece);
  // The oldest piece handed over, once compressed; waits for it.
  std::unique_ptr<Piece> Next();
  // How many pieces are handed over and not yet taken back.
  std::size_t waiting() const { return queue_.size(); }
  // How many pieces may wait before the caller should take some back: enough
  // to keep every thread busy, few enough to bound the memory.
  std::size_t most_waiting() const { return most_waiting_; }

 private:
  void Work();

  const int level_;
  std::size_t most_waiting_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Piece>> queue_;  // in the order handed over
  std::size_t next_to_start_ = 0;             // the first piece of queue_ no thread took yet
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The default number of threads: one for each core.
unsigned CoreCount();
