#pragma once
// The number test of the walks: does the whole text read as a double?

#include <string_view>

namespace tovrik {

// Blanks (space, tab) around, an optional sign, digits with an optional ".", an optional
// exponent; not too large for a double (one too small reads as zero and passes). ASCII digits,
// "." as the decimal point, whatever the locale.
bool IsNum(std::u16string_view text);

}  // namespace tovrik
