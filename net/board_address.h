#pragma once
// The two request addresses of the board service.

#include <cstdint>
#include <string>
#include <string_view>

namespace tovrik {

// Fixed at build time (TOVRIK_BOARD_BASE): "http://" and the host, no trailing slash.
extern const std::string_view BoardBase;

// Every byte of the UTF-8 form outside A-Z a-z 0-9 - . _ ~ as %XX.
std::string PercentEncode(std::u16string_view value);

// The list page whose newest row is the `first`-th newest message: 1, 41, 81 and so on.
std::string MessageListUrl(std::string_view boardBase, std::u16string_view topicId,
                           int32_t first = 1);
std::string MessageUrl(std::string_view boardBase, std::u16string_view topicId,
                       std::u16string_view messageNo);

}  // namespace tovrik
