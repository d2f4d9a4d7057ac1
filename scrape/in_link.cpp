#include "scrape/in_link.h"

#include <cstddef>
#include <string>

namespace tovrik {
namespace {

constexpr size_t kNone = std::u16string_view::npos;

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

bool IsTagBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

std::u16string Lowered(std::u16string_view text) {
  std::u16string lowered(text);
  for (char16_t& c : lowered) c = AsciiLower(c);
  return lowered;
}

// The tag's name, lowered, from "<a href=...>" or "</a>" alike.
std::u16string TagName(std::u16string_view tag) {
  size_t start = 1;
  if (start < tag.size() && tag[start] == u'/') ++start;
  size_t end = start;
  while (end < tag.size() && !IsTagBlank(tag[end]) && tag[end] != u'/') ++end;
  return Lowered(tag.substr(start, end - start));
}

// An attribute named href, with a value: " href=", blanks allowed around the "=".
bool HasHref(std::u16string_view tag) {
  const std::u16string lowered = Lowered(tag);
  for (size_t at = lowered.find(u"href"); at != kNone; at = lowered.find(u"href", at + 1)) {
    if (at == 0 || !IsTagBlank(lowered[at - 1])) continue;
    size_t next = at + 4;
    while (next < lowered.size() && IsTagBlank(lowered[next])) ++next;
    if (next < lowered.size() && lowered[next] == u'=') return true;
  }
  return false;
}

}  // namespace

bool StandsInLink(std::u16string_view pageText, std::u16string_view fragment) {
  // The fragment's leading ">" closes the last tag before its text.
  const auto end = static_cast<size_t>(fragment.data() - pageText.data());
  const std::u16string_view before = pageText.substr(0, end);
  // Back tag by tag: a link's text may sit inside further tags (<a href=...><b>).
  for (size_t open = before.rfind(u'<'); open != kNone;
       open = open == 0 ? kNone : before.rfind(u'<', open - 1)) {
    const size_t close = before.find(u'>', open);
    const std::u16string_view tag = before.substr(open, close == kNone ? kNone : close - open);
    if (TagName(tag) != u"a") continue;
    return tag.size() > 1 && tag[1] != u'/' && HasHref(tag);
  }
  return false;
}

}  // namespace tovrik
