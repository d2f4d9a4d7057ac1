#pragma once
// Splitting a chosen list line into the selection words.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovrik {

// Five text slots, numbered 1 to 5; only bunkai writes them and nothing clears them.
class SelectionWords {
 public:
  const std::u16string& Slot(int32_t n) const { return slots_.at(static_cast<size_t>(n - 1)); }
  std::u16string& Slot(int32_t n) { return slots_.at(static_cast<size_t>(n - 1)); }

 private:
  std::array<std::u16string, 5> slots_;
};

// Stores the words of szSRC (split at U+0020 only, empty words kept) into slots 1..5; words
// past the fifth are dropped and slots the line does not reach keep their words.
void bunkai(std::u16string_view szSRC, SelectionWords& SelWords);

}  // namespace tovrik
