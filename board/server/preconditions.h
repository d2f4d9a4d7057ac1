#pragma once
// The conditional request fields of RFC 9110 §13 on a GET or HEAD of a page, evaluated in the
// order §13.2.2 gives: If-Match, else If-Unmodified-Since; then If-None-Match, else
// If-Modified-Since. Range is not supported, so If-Range never applies.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tovrik {

// Each field's values joined by ","; nullopt where the request has none.
struct Preconditions {
  std::optional<std::string> ifMatch;
  std::optional<std::string> ifNoneMatch;
  std::optional<std::string> ifModifiedSince;
  std::optional<std::string> ifUnmodifiedSince;
};

// What the page's answer is to be: 200, 304 or 412.
// tag: the page's strong tag in the coding chosen; modified: its Last-Modified; now: the clock,
// for a two-digit year. If-Match compares strongly and If-None-Match weakly; "*" matches the
// page. A date that does not parse leaves its field out, and so does the date field next to a
// tag field that is there. A list element that is no entity tag matches nothing.
int ConditionalStatus(const Preconditions& fields, std::string_view tag, std::time_t modified,
                      std::time_t now);

}  // namespace tovrik
