#pragma once
// Decoding a page body into UTF-16 as a browser would.

#include <string>
#include <string_view>

namespace tovrik {

// The charset of contentType; else a byte-order mark; else a meta charset within the first
// 1024 bytes; else UTF-8. An unknown name falls through to the next rule; invalid sequences
// become U+FFFD.
std::u16string DecodePage(std::string_view body, std::string_view contentType);

}  // namespace tovrik
