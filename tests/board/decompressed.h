#pragma once
// Decoding an answer's body as its Content-Encoding says, with zlib and Brotli themselves, so
// that the board's compression is checked by decoders other than its own.

#include <string>
#include <string_view>

namespace tovrik::test {

// contentEncoding: "" (none), "gzip" or "br". Throws std::runtime_error when the body does not
// decode whole, or for another coding.
std::string Decompressed(std::string_view body, std::string_view contentEncoding);

}  // namespace tovrik::test
