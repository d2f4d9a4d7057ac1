#pragma once
// The content codings the board sends its pages in, and choosing one from what a request's
// Accept-Encoding allows.

#include <array>
#include <cstddef>
#include <string_view>

namespace tovrik {

enum class ContentCoding { Identity, Gzip, Brotli };

inline constexpr std::array kContentCodings = {ContentCoding::Identity, ContentCoding::Gzip,
                                               ContentCoding::Brotli};

// The name in Content-Encoding: "identity", "gzip", "br".
std::string_view ContentCodingName(ContentCoding coding);

// acceptEncoding: the request's Accept-Encoding field values joined by ","; empty when it sent
// none. The coding of highest q-value among those the board has, Brotli before gzip before
// identity on a tie; identity when the request asks for none of them (also when it refuses
// identity too: an unencoded page is more use than an error). Codings are matched without
// regard to case, "x-gzip" is gzip, "*" stands for every coding not named, and an element with
// a malformed q-value (over 1, more than three decimals, or a second q) is ignored.
ContentCoding ChooseContentCoding(std::string_view acceptEncoding);

}  // namespace tovrik
