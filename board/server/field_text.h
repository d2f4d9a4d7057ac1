#pragma once
// What reading a request's header fields takes: their values trimmed of blanks, and their
// tokens compared without ASCII case, as RFC 9110 reads them.

#include <boost/beast/core/string.hpp>
#include <string_view>

namespace tovrik {

inline std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kWhitespace = " \t";
  const std::size_t first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return boost::beast::iequals(a, b);
}

inline bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace tovrik
