#include "app/topic_row.h"

#include <charconv>
#include <cmath>
#include <string>

#include "scrape/is_num.h"
#include "topics/topic_table.h"

namespace tovrik {

std::optional<int32_t> TopicRowOfWord(std::u16string_view word) {
  if (!IsNum(word)) return std::nullopt;
  // IsNum admits only ASCII, so the narrowing below is exact.
  std::string ascii(word.begin(), word.end());
  const auto first = ascii.find_first_not_of(" \t+");
  const auto last = ascii.find_last_not_of(" \t");
  double value = 0;
  const char* end = ascii.data() + last + 1;
  const auto [stop, error] = std::from_chars(ascii.data() + first, end, value);
  if (error != std::errc{} || stop != end) return std::nullopt;
  const double row = std::nearbyint(value);  // the default rounding mode: half to even
  if (!(row >= 0 && row <= kExchLastRow)) return std::nullopt;
  return static_cast<int32_t>(row);
}

}  // namespace tovrik
