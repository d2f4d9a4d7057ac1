#pragma once
// The number test of the walks: does the whole text read as a double?

#include <string_view>

namespace tovrik {

// Blanks (space, tab) around, an optional sign, digits with an optional ".", an optional
// exponent; within the range of a double. Locale-independent.
bool IsNum(std::u16string_view text);

}  // namespace tovrik
