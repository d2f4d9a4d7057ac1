#include "scrape/is_num.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace tovrik {
namespace {

// Exponents are summed saturated: anything this far out is out of range either way.
constexpr int64_t kExponentCap = 1'000'000;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsSign(char16_t c) { return c == u'+' || c == u'-'; }

size_t Skip(std::u16string_view text, size_t i, bool (*what)(char16_t)) {
  while (i < text.size() && what(text[i])) ++i;
  return i;
}

// Where the parts of a number text stand.
struct NumberParts {
  size_t begin = 0;  // the sign or the first digit or point
  size_t integerBegin = 0, integerEnd = 0;
  size_t fractionBegin = 0, fractionEnd = 0;
  size_t end = 0;  // one past the exponent's last digit
  int64_t exponent = 0;
};

// The digits after an "e" or "E" at i, with their sign; false when there are none.
bool ReadExponent(std::u16string_view text, size_t& i, int64_t& exponent) {
  ++i;
  const bool negative = i < text.size() && text[i] == u'-';
  if (i < text.size() && IsSign(text[i])) ++i;
  const size_t digitsBegin = i;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    exponent = std::min(exponent * 10 + (text[i] - u'0'), kExponentCap);
  }
  if (negative) exponent = -exponent;
  return i > digitsBegin;
}

// [blanks] [sign] digits [. digits] [e|E [sign] digits] [blanks], and nothing else.
std::optional<NumberParts> ReadNumber(std::u16string_view text) {
  NumberParts parts;
  size_t i = parts.begin = Skip(text, 0, IsBlank);
  if (i < text.size() && IsSign(text[i])) ++i;
  parts.integerBegin = i;
  i = parts.integerEnd = parts.fractionBegin = parts.fractionEnd = Skip(text, i, IsDigit);
  if (i < text.size() && text[i] == u'.') {
    parts.fractionBegin = i + 1;
    i = parts.fractionEnd = Skip(text, parts.fractionBegin, IsDigit);
  }
  if (parts.integerEnd == parts.integerBegin && parts.fractionEnd == parts.fractionBegin) {
    return std::nullopt;
  }
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E') &&
      !ReadExponent(text, i, parts.exponent)) {
    return std::nullopt;
  }
  parts.end = i;
  if (Skip(text, i, IsBlank) != text.size()) return std::nullopt;
  return parts;
}

// The power of ten just above the first significant digit: above zero for a value too large for
// a double, at or below zero for one that is only too small and reads as zero.
int64_t Magnitude(std::u16string_view text, const NumberParts& parts) {
  const size_t integerSignificant =
      Skip(text, parts.integerBegin, [](char16_t c) { return c == u'0'; });
  if (integerSignificant < parts.integerEnd) {
    return parts.exponent + static_cast<int64_t>(parts.integerEnd - integerSignificant);
  }
  const size_t fractionSignificant =
      Skip(text, parts.fractionBegin, [](char16_t c) { return c == u'0'; });
  return parts.exponent - static_cast<int64_t>(fractionSignificant - parts.fractionBegin);
}

}  // namespace

bool is_num_detail::ReadsAsNumber(std::u16string_view text) {
  const std::optional<NumberParts> parts = ReadNumber(text);
  if (!parts) return false;
  // Below 10^308 nothing can overflow, and what underflows passes: no need to read the value.
  constexpr size_t kDigitsBelowOverflow = std::numeric_limits<double>::max_exponent10;
  if (parts->exponent == 0 && parts->integerEnd - parts->integerBegin <= kDigitsBelowOverflow) {
    return true;
  }
  // Only ASCII stands between begin and end; from_chars refuses a leading "+".
  const size_t begin = parts->begin + (text[parts->begin] == u'+' ? 1 : 0);
  std::string ascii(parts->end - begin, '\0');
  std::transform(text.begin() + static_cast<std::ptrdiff_t>(begin),
                 text.begin() + static_cast<std::ptrdiff_t>(parts->end), ascii.begin(),
                 [](char16_t c) { return static_cast<char>(c); });
  double value = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (error == std::errc::result_out_of_range) return Magnitude(text, *parts) <= 0;
  return error == std::errc{} && end == ascii.data() + ascii.size();
}

}  // namespace tovrik
