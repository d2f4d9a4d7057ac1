/*
 * ConditionalStatus works in two stages, and a 412 from the first ends the matter before the
 * second can give 304. In each stage a tag field is judged by ListMatches, and a date field is
 * read through FieldDate only where its tag field is absent.
 */
#include "board/server/preconditions.h"

#include "board/server/field_text.h"
#include "board/server/http_date.h"

namespace tovrik {

namespace {

struct TagMatch {
  bool any = false;   // "*"
  bool weak = false;  // the element had "W/"
  std::string_view opaque;
};

// entity-tag = [ "W/" ] DQUOTE *etagc DQUOTE; nullopt for anything else.
std::optional<TagMatch> ReadTag(std::string_view element) {
  TagMatch tag;
  if (element.starts_with("W/")) {
    tag.weak = true;
    element.remove_prefix(2);
  }
  if (element.size() < 2 || element.front() != '"' || element.back() != '"') return std::nullopt;
  for (const char c : element.substr(1, element.size() - 2)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != 0x21 && (byte < 0x23 || byte == 0x7f)) return std::nullopt;
  }
  // The quotes stay in, so W/"a" leaves "a" with its quotes, and pageTag must carry its own to be
  // equal.
  tag.opaque = element;
  return tag;
}

// Whether the field's list names the page's tag; strong: both must be strong as well.
bool ListMatches(std::string_view list, std::string_view pageTag, bool strong) {
  if (Trimmed(list) == "*") return true;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::optional<TagMatch> tag = ReadTag(Trimmed(list.substr(0, comma)));
    if (tag && tag->opaque == pageTag && !(strong && tag->weak)) return true;
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return false;
}

std::optional<std::time_t> FieldDate(const std::optional<std::string>& field, std::time_t now) {
  if (!field) return std::nullopt;
  return ParseHttpDate(Trimmed(*field), now);
}

}  // namespace

int ConditionalStatus(const Preconditions& fields, std::string_view tag, std::time_t modified,
                      std::time_t now) {
  if (fields.ifMatch) {
    // A field that is present but empty names no tag and gives 412. So does W/"a" against the
    // page's "a", a pair that If-None-Match accepts.
    if (!ListMatches(*fields.ifMatch, tag, true)) return 412;
  } else if (const auto since = FieldDate(fields.ifUnmodifiedSince, now)) {
    if (modified > *since) return 412;
  }
  if (fields.ifNoneMatch) {
    if (ListMatches(*fields.ifNoneMatch, tag, false)) return 304;
  } else if (const auto since = FieldDate(fields.ifModifiedSince, now)) {
    // An equal second counts as not modified, here as in the If-Unmodified-Since check.
    if (modified <= *since) return 304;
  }
  return 200;
}

}  // namespace tovrik
