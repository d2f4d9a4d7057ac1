#pragma once
// A page's strong entity tag, made from its bytes alone: the same bytes give the same tag in
// every run of the board, other bytes (another page, another coding of it) another tag.

#include <string>
#include <string_view>

namespace tovrik {

// The field value of ETag, quotes included: 96 bits of the bytes' SHA-256 in hexadecimal.
std::string EntityTag(std::string_view bytes);

}  // namespace tovrik
