#pragma once
// Bodies compressed by zlib in one go, for servers that send a content coding.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrik::test {

// `text` in gzip; its header names a file of `fileNameLength` letters when that is not 0, a
// header that gives no byte of the page until it is whole.
std::string Gzip(std::string_view text, std::size_t fileNameLength = 0);
// `text` as a zlib stream, the "deflate" content coding.
std::string Deflate(std::string_view text);

}  // namespace tovrik::test
