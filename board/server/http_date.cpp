/*
 * Dates become text through strftime and are read back through strptime, with the same format
 * strings serving both directions. ParseHttpDate tries the three forms in turn, and Parsed accepts
 * a reading only if formatting it again gives the same text. CachedHttpDate keeps its string per
 * thread, so it needs no lock.
 */
#include "board/server/http_date.h"

#include <array>

namespace tovrik {

namespace {

constexpr const char* kImfFixdate = "%a, %d %b %Y %H:%M:%S GMT";
constexpr const char* kRfc850 = "%A, %d-%b-%y %H:%M:%S GMT";
constexpr const char* kAsctime = "%a %b %e %H:%M:%S %Y";
constexpr int kTwoDigitYearSpan = 50;

std::string Formatted(const std::tm& time, const char* format) {
  std::array<char, 64> text{};
  return {text.data(), std::strftime(text.data(), text.size(), format, &time)};
}

// strptime alone takes days past the month's end, any weekday and unpadded numbers: the time
// written back in the same form must give the very text.
std::optional<std::time_t> Parsed(const std::string& text, const char* format, std::time_t now) {
  std::tm fields{};
  const char* end = strptime(text.c_str(), format, &fields);
  // Stopping short means trailing text, or a NUL inside the text, since strptime sees only what
  // comes before it.
  if (end != text.c_str() + text.size()) return std::nullopt;
  if (format == kRfc850) {
    std::tm today{};
    gmtime_r(&now, &today);
    const int twoDigits = (fields.tm_year % 100 + 100) % 100;
    // With now in 2024, "94" gives 124 - 24 + 94 = 194, past 124 + 50, so it drops to 94, which is
    // 1994; "30" gives 130 and stays 2030.
    fields.tm_year = today.tm_year - today.tm_year % 100 + twoDigits;
    if (fields.tm_year > today.tm_year + kTwoDigitYearSpan) fields.tm_year -= 100;
  }
  const std::time_t time = timegm(&fields);
  std::tm written{};
  gmtime_r(&time, &written);
  if (Formatted(written, format) != text) return std::nullopt;
  return time;
}

}  // namespace

std::string HttpDate(std::time_t time) {
  std::tm fields{};
  gmtime_r(&time, &fields);
  return Formatted(fields, kImfFixdate);
}

std::optional<std::time_t> ParseHttpDate(std::string_view text, std::time_t now) {
  const std::string copy(text);
  for (const char* format : {kImfFixdate, kRfc850, kAsctime}) {
    if (const std::optional<std::time_t> time = Parsed(copy, format, now)) return time;
  }
  return std::nullopt;
}

const std::string& CachedHttpDate(std::time_t now) {
  thread_local std::time_t madeFor = -1;
  thread_local std::string date;
  if (now != madeFor) {
    date = HttpDate(now);
    madeFor = now;
  }
  return date;
}

}  // namespace tovrik
