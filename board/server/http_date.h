#pragma once
// Dates in HTTP header fields (RFC 9110 §5.6.7), in whole seconds since the epoch: written in
// the one form a sender uses, read in each of the three forms a recipient must take.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tovrik {

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::string HttpDate(std::time_t time);

// The time `text` names in IMF-fixdate, the obsolete RFC 850 form ("Sunday, 06-Nov-94 08:49:37
// GMT", its two-digit year read as at most 50 years ahead of `now`) or asctime's form ("Sun Nov
// 6 08:49:37 1994"); nullopt for anything else, a date that does not exist or a weekday that is
// not the date's included.
std::optional<std::time_t> ParseHttpDate(std::string_view text, std::time_t now);

// HttpDate(now), made once a second per thread: every answer carries its Date.
const std::string& CachedHttpDate(std::time_t now);

}  // namespace tovrik
