#include "scrape/char_refs.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace tovrik {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kLastCodePoint = 0x10FFFF;
// No named reference of HTML 4 comes near this length; longer names are never looked up.
constexpr size_t kLongestName = 31;
// Old pages write these without their semicolon.
constexpr std::array<std::string_view, 5> kLegacyNames = {"amp", "lt", "gt", "quot", "nbsp"};

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsAsciiAlnum(char16_t c) {
  return IsAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
int HexValue(char16_t c) {
  if (IsAsciiDigit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

void AppendCodePoint(char32_t c, std::u16string& out) {
  if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > kLastCodePoint) c = kReplacementCharacter;
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
    return;
  }
  c -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

// A reference found at an "&": what it stands for and how many code units it spans.
struct Reference {
  char32_t codePoint;
  size_t length;
};

// "&#" digits ";" or "&#x" hex digits ";", at the start of text.
std::optional<Reference> NumericReference(std::u16string_view text) {
  const bool hex = text.size() > 2 && (text[2] == u'x' || text[2] == u'X');
  const int base = hex ? 16 : 10;
  size_t i = hex ? 3 : 2;
  const size_t digitsBegin = i;
  char32_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = hex ? HexValue(text[i]) : (IsAsciiDigit(text[i]) ? text[i] - u'0' : -1);
    if (digit < 0) break;
    value = std::min<char32_t>(value * base + static_cast<char32_t>(digit), kLastCodePoint + 1);
  }
  if (i == digitsBegin || i == text.size() || text[i] != u';') return std::nullopt;
  return Reference{value, i + 1};
}

std::optional<char32_t> NamedValue(const std::string& name, bool withSemicolon) {
  const bool legacy =
      std::find(kLegacyNames.begin(), kLegacyNames.end(), name) != kLegacyNames.end();
  if (!withSemicolon && !legacy) return std::nullopt;
  // The board's pages space their text with non-breaking spaces; a plain space reads the same.
  if (name == "nbsp") return U' ';
  const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()));
  if (entity == nullptr) return std::nullopt;
  return static_cast<char32_t>(entity->value);
}

// "&" name ";" for the named references of HTML 4; "&" name for the legacy ones.
std::optional<Reference> NamedReference(std::u16string_view text) {
  size_t end = 1;
  while (end < text.size() && IsAsciiAlnum(text[end])) ++end;
  const size_t nameLength = end - 1;
  if (nameLength == 0 || nameLength > kLongestName) return std::nullopt;
  const std::string name(text.begin() + 1, text.begin() + static_cast<ptrdiff_t>(end));
  const bool withSemicolon = end < text.size() && text[end] == u';';
  const std::optional<char32_t> value = NamedValue(name, withSemicolon);
  if (!value) return std::nullopt;
  return Reference{*value, withSemicolon ? end + 1 : end};
}

std::optional<Reference> ReferenceAt(std::u16string_view text) {
  if (text.size() > 1 && text[1] == u'#') return NumericReference(text);
  return NamedReference(text);
}

}  // namespace

std::u16string DecodeCharRefs(std::u16string_view text) {
  std::u16string out;
  AppendDecodedCharRefs(text, out);
  return out;
}

void AppendDecodedCharRefs(std::u16string_view text, std::u16string& out) {
  out.reserve(out.size() + text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t ampersand = text.find(u'&', i);
    out.append(text.substr(i, ampersand - i));
    if (ampersand == std::u16string_view::npos) break;
    const std::optional<Reference> reference = ReferenceAt(text.substr(ampersand));
    if (reference) {
      AppendCodePoint(reference->codePoint, out);
      i = ampersand + reference->length;
    } else {
      out.push_back(u'&');
      i = ampersand + 1;
    }
  }
}

}  // namespace tovrik
