#include "board/server/content_coding.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

#include "board/server/field_text.h"

namespace tovrik {

namespace {

// The q-values of one Accept-Encoding, in thousandths; nullopt where a coding is not named.
struct Preferences {
  std::optional<int> identity;
  std::optional<int> gzip;
  std::optional<int> brotli;
  std::optional<int> any;  // "*"
};

// qvalue = ( "0" [ "." 0*3DIGIT ] ) / ( "1" [ "." 0*3("0") ] ), in thousandths.
std::optional<int> QValue(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return std::nullopt;
  int value = (text[0] - '0') * 1000;
  if (text.size() == 1) return value;
  if (text[1] != '.' || text.size() > 5) return std::nullopt;
  int scale = 100;
  for (const char digit : text.substr(2)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value += (digit - '0') * scale;
    scale /= 10;
  }
  if (value > 1000) return std::nullopt;
  return value;
}

// The q-value of one element's parameters (";q=0.5"); 1000 when it has none, nullopt when
// its q is malformed or stands twice, whatever comes after it.
std::optional<int> ElementQValue(std::string_view parameters) {
  std::optional<int> q;
  while (!parameters.empty()) {
    const std::size_t next = parameters.find(';', 1);
    const std::string_view parameter = Trimmed(parameters.substr(1, next - 1));
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos &&
        EqualsIgnoringCase(Trimmed(parameter.substr(0, equals)), "q")) {
      if (q) return std::nullopt;
      q = QValue(Trimmed(parameter.substr(equals + 1)));
      if (!q) return std::nullopt;
    }
    parameters = next == std::string_view::npos ? std::string_view{} : parameters.substr(next);
  }
  return q.value_or(1000);
}

std::optional<int>* Slot(Preferences& preferences, std::string_view coding) {
  if (EqualsIgnoringCase(coding, "identity")) return &preferences.identity;
  if (EqualsIgnoringCase(coding, "gzip") || EqualsIgnoringCase(coding, "x-gzip")) {
    return &preferences.gzip;
  }
  if (EqualsIgnoringCase(coding, "br")) return &preferences.brotli;
  if (coding == "*") return &preferences.any;
  return nullptr;
}

Preferences ReadPreferences(std::string_view acceptEncoding) {
  Preferences preferences;
  while (!acceptEncoding.empty()) {
    const std::size_t comma = acceptEncoding.find(',');
    const std::string_view element = acceptEncoding.substr(0, comma);
    const std::size_t semicolon = element.find(';');
    std::optional<int>* slot = Slot(preferences, Trimmed(element.substr(0, semicolon)));
    const std::optional<int> q = ElementQValue(
        semicolon == std::string_view::npos ? std::string_view{} : element.substr(semicolon));
    // The first mention of a coding counts, as a repeat says nothing new.
    if (slot != nullptr && q && !*slot) *slot = q;
    acceptEncoding =
        comma == std::string_view::npos ? std::string_view{} : acceptEncoding.substr(comma + 1);
  }
  return preferences;
}

}  // namespace

std::string_view ContentCodingName(ContentCoding coding) {
  switch (coding) {
    case ContentCoding::Identity:
      return "identity";
    case ContentCoding::Gzip:
      return "gzip";
    case ContentCoding::Brotli:
      return "br";
  }
  throw std::invalid_argument("ContentCodingName: no such coding");
}

ContentCoding ChooseContentCoding(std::string_view acceptEncoding) {
  const Preferences preferences = ReadPreferences(acceptEncoding);
  const auto q = [&](const std::optional<int>& named) {
    return named.value_or(preferences.any.value_or(0));
  };
  const std::array<std::pair<ContentCoding, int>, 3> offers{{
      {ContentCoding::Brotli, q(preferences.brotli)},
      {ContentCoding::Gzip, q(preferences.gzip)},
      {ContentCoding::Identity, q(preferences.identity)},
  }};
  // Identity, when not named, comes after every coding the request names, and is what it gets
  // when it can have none of them.
  ContentCoding chosen = ContentCoding::Identity;
  int best = 0;
  for (const auto& [coding, value] : offers) {
    if (value > best) {
      chosen = coding;
      best = value;
    }
  }
  return chosen;
}

}  // namespace tovrik
