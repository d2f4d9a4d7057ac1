/*
 * Turns a response body back into plain bytes so that tests can compare it with the expected page.
 * Decompressed picks a decoder by the exact coding name and passes an unencoded body through as a
 * copy. Both decoders get the whole body at once, drain the output in 16384-byte chunks, and throw
 * unless the stream ends exactly where the body does.
 */
#include "tests/board/decompressed.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <array>
#include <stdexcept>

namespace tovrik::test {
namespace {

// 15 is the largest window zlib knows, and adding 16 makes it expect a gzip header and trailer in
// place of zlib's own.
constexpr int kGzipWindowBits = 15 + 16;

std::string Gunzipped(std::string_view body) {
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) throw std::runtime_error("inflateInit2");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  std::string out;
  std::array<char, 16384> chunk;
  int result = Z_OK;
  // An output of 40000 bytes arrives as 16384, 16384 and 7232. A truncated body ends the loop as
  // well, because inflate reports an error once it can make no progress.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = chunk.size();
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk.data(), chunk.size() - stream.avail_out);
  }
  // Bytes left after the end of the stream count as a fault too. The state is released before the
  // throw, so both ways out free it.
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole)
    throw std::runtime_error("gzip body does not inflate whole: " + std::to_string(result));
  return out;
}

std::string Unbrotlied(std::string_view body) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::size_t availableIn = body.size();
  const auto* nextIn = reinterpret_cast<const uint8_t*>(body.data());
  std::string out;
  std::array<uint8_t, 16384> chunk;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // All input is already supplied, so a request for more input means a truncated body: it ends the
  // loop and fails the check below.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t availableOut = chunk.size();
    uint8_t* nextOut = chunk.data();
    result = BrotliDecoderDecompressStream(state, &availableIn, &nextIn, &availableOut, &nextOut,
                                           nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - availableOut);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || availableIn != 0) {
    throw std::runtime_error("Brotli body does not decode whole");
  }
  return out;
}

}  // namespace

std::string Decompressed(std::string_view body, std::string_view contentEncoding) {
  if (contentEncoding.empty()) return std::string(body);
  if (contentEncoding == "gzip") return Gunzipped(body);
  if (contentEncoding == "br") return Unbrotlied(body);
  throw std::runtime_error("no decoder for Content-Encoding \"" + std::string(contentEncoding) +
                           "\"");
}

}  // namespace tovrik::test
