#pragma once
// Pages of the sample board as the board sends them (EUC-JP bytes), for benchmarks that need
// the bytes without a server, or a list page padded to a given length.

#include <cstddef>
#include <string>

namespace tovrik::bench {

inline constexpr const char* kPageContentType = "text/html; charset=EUC-JP";

std::string ListPageBytes(const std::string& topicId);
std::string MessagePageBytes(const std::string& topicId, int number);
// The number of the topic's newest message, the first row of its list page.
int NewestMessage(const std::string& topicId);

// The list page with related-topic rows after the list, up to at least totalBytes bytes.
std::string PaddedListPageBytes(const std::string& topicId, std::size_t totalBytes);

}  // namespace tovrik::bench
