// Raw deflate of the tests' data, as a ZIP entry stores it.

#include "tests/support/raw_deflate.h"

#include "zlib.h"

std::string RawDeflate(const std::string& data, int level) {
  z_stream stream = {};
  // The negative window bits ask zlib for raw deflate, with no header or checksum.
  deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case output size, so a single Z_FINISH call can finish the
  // stream.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // Trims the buffer to the bytes actually produced.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}
