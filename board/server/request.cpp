/*
 * Turns a raw query string into a request for one list page or one message, or throws
 * BadBoardQuery at the first rule broken. SplitQuery decodes the items into a map, refusing
 * unknown and repeated keys; ParseBoardQuery then checks the fixed values and chooses between the
 * two forms. The later steps can therefore rely on each key being known and having a single value.
 */
#include "board/server/request.h"

#include <algorithm>
#include <array>
#include <map>

#include "board/pages/page_layout.h"

namespace tovrik {

namespace {

constexpr std::array<std::string_view, 8> kKeys = {".mm", "action", "board", "tid",
                                                   "sid", "mid",    "type",  "first"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kFixedValues = {{
    {".mm", "FNNS"},
    {"action", "m"},
    {"board", "1061457"},
    {"sid", "1061457"},
}};

using QueryValues = std::map<std::string, std::string, std::less<>>;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Form decoding: "%XX" is the byte XX, "+" a space; a "%" without two hex digits stands as it
// is.
std::string Decoded(std::string_view encoded) {
  std::string decoded;
  decoded.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    // Both digits must lie inside the text, so "%4" at the end stays as it is. "%2B" gives 2 * 16
    // + 11 = 43, a "+" that does not become a space, as the loop skips past it.
    const int high = c == '%' && i + 2 < encoded.size() ? HexDigit(encoded[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(encoded[i + 2]) : -1;
    if (low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += c == '+' ? ' ' : c;
    }
  }
  return decoded;
}

QueryValues SplitQuery(std::string_view query) {
  QueryValues values;
  while (true) {
    const std::size_t end = query.find('&');
    const std::string_view item = query.substr(0, end);
    const std::size_t equals = item.find('=');
    // An empty query counts as one empty item and is refused here, as is a trailing "&".
    if (equals == std::string_view::npos) {
      throw BadBoardQuery("the query item \"" + std::string(item) + R"(" has no "=")");
    }
    // Splitting comes before decoding, so an encoded "&" or "=" stays part of its value, and two
    // spellings of one key count as a repeat.
    std::string key = Decoded(item.substr(0, equals));
    if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end()) {
      throw BadBoardQuery("the query key \"" + key + "\" is none of the board's");
    }
    if (!values.emplace(key, Decoded(item.substr(equals + 1))).second) {
      throw BadBoardQuery("the query key \"" + key + "\" stands twice");
    }
    if (end == std::string_view::npos) return values;
    query.remove_prefix(end + 1);
  }
}

const std::string& Required(const QueryValues& values, std::string_view key) {
  const auto found = values.find(key);
  if (found == values.end())
    throw BadBoardQuery("the query key \"" + std::string(key) + "\" is missing");
  return found->second;
}

void RequireValue(const QueryValues& values, std::string_view key, std::string_view expected) {
  if (Required(values, key) != expected) {
    throw BadBoardQuery("the query key \"" + std::string(key) + "\" must be \"" +
                        std::string(expected) + "\"");
  }
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Read digit by digit, so that a `first` of any length is told apart without overflow.
std::uint64_t ListPageOf(const std::string& first) {
  constexpr auto kPerPage = static_cast<std::uint64_t>(kMessagesPerListPage);
  if (!AllDigits(first) || first[0] == '0') {
    throw BadBoardQuery("the first message \"" + first + "\" is not a whole number");
  }
  std::uint64_t remainder = 0;
  std::uint64_t value = 0;
  for (const char c : first) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // "81" goes from remainder 8 to 81 % 40 = 1 and gives page (81 - 1) / 40 = 2, counted from 0.
    // Past 64 bits the value sticks at UINT64_MAX, while the remainder stays exact.
    remainder = (remainder * 10 + digit) % kPerPage;
    value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
  }
  if (remainder != 1) {
    throw BadBoardQuery("the first message \"" + first + "\" is not 1, 41, 81, ...");
  }
  // A remainder of 1 means value is at least 1, so the subtraction cannot wrap.
  return (value - 1) / kPerPage;
}

}  // namespace

BoardRequest ParseBoardQuery(std::string_view query) {
  const QueryValues values = SplitQuery(query);
  for (const auto& [key, expected] : kFixedValues) RequireValue(values, key, expected);
  std::string topicId = Required(values, "tid");
  const std::string& mid = Required(values, "mid");
  // Either key alone selects the list form, which then demands both, so a message query with a
  // stray "type" is refused.
  if (values.contains("type") || values.contains("first")) {
    RequireValue(values, "type", "date");
    RequireValue(values, "mid", "1");
    return MessageListRequest{std::move(topicId), ListPageOf(Required(values, "first"))};
  }
  // The number is checked as text and never converted, so leading zeros and any length pass.
  if (!AllDigits(mid)) throw BadBoardQuery("the message number \"" + mid + "\" is not digits");
  return MessageRequest{std::move(topicId), mid};
}

}  // namespace tovrik
