#pragma once
// Decoding a page body into UTF-16 as a browser would.

#include <stdexcept>
#include <string>
#include <string_view>

namespace tovrik {

// ICU failed the decoding: a converter it needs is missing, or a step of it failed. The one
// error of an undecodable page, whichever layer found it.
class PageDecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The charset of contentType; else a byte-order mark; else a meta charset within the first
// 1024 bytes; else UTF-8. An unknown name falls through to the next rule; invalid sequences
// become U+FFFD. Throws PageDecodingError.
std::u16string DecodePage(std::string_view body, std::string_view contentType);

}  // namespace tovrik
