#pragma once
// A page's bytes in a content coding. The board does this once per page at start, so gzip
// takes zlib's best level; Brotli a middle quality, as its top ones cost tens of milliseconds
// a page for a few percent.

#include <stdexcept>
#include <string>
#include <string_view>

#include "board/server/content_coding.h"

namespace tovrik {

// zlib or Brotli refused; what() says which and why.
class CompressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Identity gives the bytes as they are.
std::string Compressed(std::string_view bytes, ContentCoding coding);

}  // namespace tovrik
