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
// 1024 bytes; else UTF-8. A charset is a label a browser takes, mapped as it maps it
// (text/encoding_labels.h); any other label falls through to the next rule, and a meta charset
// of UTF-16 means UTF-8. A label of the replacement encoding gives one U+FFFD for any bytes.
// Invalid sequences become U+FFFD: the text is well-formed UTF-16. Throws PageDecodingError.
std::u16string DecodePage(std::string_view body, std::string_view contentType);

}  // namespace tovrik
