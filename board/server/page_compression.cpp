/*
 * Compressed picks the encoder for a coding and returns a new string. Both encoders work in one
 * shot: they size the output for the worst case, compress once, then cut the string to the length
 * written. An encoder's failure is thrown as CompressionError, so no partial output is returned.
 */
#include "board/server/page_compression.h"

#include <brotli/encode.h>
#include <zlib.h>

namespace tovrik {

namespace {

constexpr int kBrotliQuality = 5;
constexpr int kGzipWindowBits = 15 + 16;  // 16: a gzip header and trailer, not zlib's
constexpr int kZlibMemoryLevel = 8;

std::string Gzip(std::string_view bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kZlibMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw CompressionError("gzip: deflateInit2 failed");
  }
  // With room for the worst case, one Z_FINISH call can complete the stream, so any result but
  // Z_STREAM_END is a failure.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // total_out is read before deflateEnd releases the stream; the result is checked afterwards, so
  // that a failed deflate releases it too.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) {
    throw CompressionError("gzip: deflate of " + std::to_string(bytes.size()) +
                           " bytes failed: " + std::to_string(result));
  }
  return out;
}

std::string Brotli(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t length = out.size();
  // The bound is 0 when the worst-case size would overflow; empty input still has a bound above 0
  // and is compressed.
  if (out.empty() ||
      !BrotliEncoderCompress(kBrotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &length,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw CompressionError("Brotli: compressing " + std::to_string(bytes.size()) + " bytes failed");
  }
  out.resize(length);
  return out;
}

}  // namespace

std::string Compressed(std::string_view bytes, ContentCoding coding) {
  switch (coding) {
    case ContentCoding::Identity:
      return std::string(bytes);
    case ContentCoding::Gzip:
      return Gzip(bytes);
    case ContentCoding::Brotli:
      return Brotli(bytes);
  }
  throw std::invalid_argument("Compressed: no such coding");
}

}  // namespace tovrik
