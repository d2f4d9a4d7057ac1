#pragma once
// The two request addresses of the board service.

#include <string>
#include <string_view>

namespace tovrik {

// Fixed at build time (TOVRIK_BOARD_BASE): "http://" and the host, no trailing slash.
extern const std::string_view BoardBase;

// Every byte of the UTF-8 form outside A-Z a-z 0-9 - . _ ~ as %XX.
std::string PercentEncode(std::u16string_view value);

std::string MessageListUrl(std::string_view boardBase, std::u16string_view topicId);
std::string MessageUrl(std::string_view boardBase, std::u16string_view topicId,
                       std::u16string_view messageNo);

}  // namespace tovrik
