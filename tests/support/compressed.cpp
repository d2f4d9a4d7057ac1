/*
 * Compresses a text in memory with a single zlib call, as gzip or as a zlib stream. Both public
 * functions go through Compressed and differ in the window bits and the optional file name in the
 * gzip header.
 */
#include "tests/support/compressed.h"

#include <zlib.h>

#include <stdexcept>

namespace tovrik::test {
namespace {

constexpr int kZlibWindow = 15;
// Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own.
constexpr int kGzipWindow = 15 + 16;

std::string Compressed(std::string_view text, int windowBits, std::size_t fileNameLength) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("zlib: deflateInit2 failed");
  }
  std::string name(fileNameLength, 'n');
  gz_header header{};
  if (fileNameLength > 0) {
    header.name = reinterpret_cast<Bytef*>(name.data());
    // zlib keeps the pointer and reads the name up to its terminating zero during deflate, so
    // header and name must live until then.
    deflateSetHeader(&stream, &header);
  }
  // The output must fit whole, because deflate is called just once with Z_FINISH.
  std::string out(deflateBound(&stream, text.size()) + fileNameLength + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::string Gzip(std::string_view text, std::size_t fileNameLength) {
  return Compressed(text, kGzipWindow, fileNameLength);
}

std::string Deflate(std::string_view text) { return Compressed(text, kZlibWindow, 0); }

}  // namespace tovrik::test
