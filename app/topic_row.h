#pragma once
// The topic table row named by the first word of a topic-list line.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovrik {

// The word read as a decimal number, a fraction rounded half to even; empty when it is no
// number or the row lies outside 0..100.
std::optional<int32_t> TopicRowOfWord(std::u16string_view word);

}  // namespace tovrik
