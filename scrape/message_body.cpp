#include "scrape/message_body.h"

#include "scrape/char_refs.h"
#include "scrape/fragments.h"
#include "scrape/is_num.h"

namespace tovrik {
namespace {

constexpr std::u16string_view kPosterMarker = u"投稿者&nbsp";
constexpr std::u16string_view kEndMarker = u"前のメッセージ";
constexpr int32_t kFirstBodyOffset = 6;
constexpr int32_t kLastBodyOffset = 80;
constexpr size_t kLongestSkippedText = 4;

}  // namespace

TextLines WalkMessageBody(std::u16string_view pageText) {
  TextLines lines;
  const FragmentList fragments = CutFragments(pageText, BodyFragmentPattern);
  const int32_t anchor = FirstFragmentContaining(fragments, kPosterMarker);
  if (anchor < 0) return lines;

  // CutFragments bounds Count by INT32_MAX / 3, so these sums cannot overflow.
  const int32_t last = anchor + kLastBodyOffset;
  for (int32_t cursor = anchor + kFirstBodyOffset; cursor <= last && cursor < fragments.Count();
       ++cursor) {
    // Every test reads the raw text; only the line shown is decoded.
    const std::u16string_view bodyText = fragments.InnerText(cursor);
    if (bodyText.size() > kLongestSkippedText) {
      lines.AddLine([bodyText](std::u16string& text) { AppendDecodedCharRefs(bodyText, text); });
    }
    if (fragments.FragmentText(cursor).find(kEndMarker) != std::u16string_view::npos) break;
    if (IsNum(bodyText)) break;
  }
  return lines;
}

}  // namespace tovrik
