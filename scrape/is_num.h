#pragma once
// The number test of the walks: does the whole text read as a double?

#include <cstdint>
#include <string_view>

namespace tovrik {

namespace is_num_detail {

// The units below 64 that a number can start with, and end with, as bits.
constexpr uint64_t UnitBits(std::u16string_view units) {
  uint64_t bits = 0;
  for (const char16_t c : units) bits |= uint64_t{1} << c;
  return bits;
}
inline constexpr uint64_t kStartUnits = UnitBits(u" \t+-.0123456789");
inline constexpr uint64_t kEndUnits = UnitBits(u" \t.0123456789");

inline uint64_t Among(char16_t c, uint64_t units) {
  return static_cast<uint64_t>(c < 64) & (units >> (c & 63));
}

// IsNum for a text that starts and ends with units a number can.
bool ReadsAsNumber(std::u16string_view text);

}  // namespace is_num_detail

// Blanks (space, tab) around, an optional sign, digits with an optional ".", an optional
// exponent; not too large for a double (one too small reads as zero and passes). ASCII digits,
// "." as the decimal point, whatever the locale.
inline bool IsNum(std::u16string_view text) {
  using namespace is_num_detail;
  // The walks ask about every fragment and most fail on their first or last unit: one test of
  // both, inline and without branches, before the full reading.
  if (text.empty() || (Among(text.front(), kStartUnits) & Among(text.back(), kEndUnits)) == 0) {
    return false;
  }
  return ReadsAsNumber(text);
}

}  // namespace tovrik
