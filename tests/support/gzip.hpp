/*
 * Compresses a whole text in memory into one gzip stream with zlib.
 */
#pragma once
// gzip-encodes a body for tests that serve Content-Encoding: gzip.

#include <zlib.h>

#include <string>
#include <string_view>

namespace vx::test {

inline std::string gzip(std::string_view data) {
  z_stream z{};
  // The value 31 is the largest window, 15, plus 16, which selects a gzip header and trailer
  // instead of zlib's.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  // The buffer covers the worst case, so a single deflate call with Z_FINISH can complete the
  // stream.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace vx::test
