#include "scrape/in_link.h"

#include <cstddef>

namespace tovrik {
namespace {

constexpr size_t kNone = std::u16string_view::npos;

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

bool IsTagBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// `text` at `at` reads `word` (lower case) in any case.
bool ReadsAt(std::u16string_view text, size_t at, std::u16string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (AsciiLower(text[at + i]) != word[i]) return false;
  }
  return true;
}

enum class ATag { None, Start, End };

// "<a ...", "<a>" or "</a>": a tag of the "a" element; "<abbr>" is none.
ATag KindOf(std::u16string_view tag) {
  const bool end = tag.size() > 1 && tag[1] == u'/';
  const size_t name = end ? 2 : 1;
  if (!ReadsAt(tag, name, u"a")) return ATag::None;
  const size_t after = name + 1;
  if (after < tag.size() && !IsTagBlank(tag[after]) && tag[after] != u'/') return ATag::None;
  return end ? ATag::End : ATag::Start;
}

// An attribute named href, with a value: " href=", blanks allowed around the "=".
bool HasHref(std::u16string_view tag) {
  for (size_t at = 1; at + 4 <= tag.size(); ++at) {
    if (!IsTagBlank(tag[at - 1]) || !ReadsAt(tag, at, u"href")) continue;
    size_t next = at + 4;
    while (next < tag.size() && IsTagBlank(tag[next])) ++next;
    if (next < tag.size() && tag[next] == u'=') return true;
  }
  return false;
}

}  // namespace

bool StandsInLink(std::u16string_view pageText, std::u16string_view fragment) {
  // The fragment's leading ">" closes the last tag before its text.
  const auto end = static_cast<size_t>(fragment.data() - pageText.data());
  const std::u16string_view before = pageText.substr(0, end);
  // Back tag by tag: a link's text may sit inside further tags (<a href=...><b>). Each tag is
  // looked for no further than the next "<", so a page of lone "<" costs one pass.
  size_t next = end;
  for (size_t open = before.rfind(u'<'); open != kNone;
       open = open == 0 ? kNone : before.rfind(u'<', open - 1)) {
    std::u16string_view tag = before.substr(open, next - open);
    next = open;
    tag = tag.substr(0, tag.find(u'>'));
    switch (KindOf(tag)) {
      case ATag::None:
        continue;
      case ATag::Start:
        return HasHref(tag);
      case ATag::End:
        return false;
    }
  }
  return false;
}

}  // namespace tovrik
