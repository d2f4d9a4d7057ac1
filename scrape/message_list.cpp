#include "scrape/message_list.h"

#include <cstddef>

#include "scrape/fragments.h"
#include "scrape/is_num.h"
#include "scrape/title_cleaning.h"

namespace tovrik {
namespace {

constexpr std::u16string_view kHeaderMarker = u"日時";
constexpr std::u16string_view kEndMarker = u"前の40件";
constexpr int32_t kScanLength = 450;
constexpr int32_t kDateOffset = 1;
constexpr int32_t kSubjectOffset = 7;
constexpr size_t kRowsPerPage = 40;

std::u16string MessageRow(std::u16string_view numberText, std::u16string_view dateText,
                          std::u16string_view cleanTitle) {
  std::u16string row;
  row.reserve(numberText.size() + dateText.size() + cleanTitle.size() + 4);
  row.append(numberText).append(u" ").append(dateText).append(u"  >").append(cleanTitle);
  return row;
}

}  // namespace

std::vector<std::u16string> WalkMessageList(std::u16string_view pageText,
                                            std::u16string& CleanTitle) {
  std::vector<std::u16string> rows;
  const FragmentList fragments = CutFragments(pageText, ListFragmentPattern);
  const int32_t anchor = FirstFragmentContaining(fragments, kHeaderMarker);
  if (anchor < 0) return rows;

  // CutFragments bounds Count by INT32_MAX / 3, so these sums cannot overflow.
  const int32_t count = fragments.Count();
  const int32_t bound = anchor + kScanLength;
  // A field whose fragment lies past the end keeps what the previous pass read.
  std::u16string_view numberText, dateText, subjectText;
  int32_t cursor = anchor;
  do {
    numberText = fragments.InnerText(cursor);
    if (cursor + kDateOffset < count) dateText = fragments.InnerText(cursor + kDateOffset);
    if (cursor + kSubjectOffset < count) {
      subjectText = fragments.FragmentText(cursor + kSubjectOffset).substr(1);
    }
    if (IsNum(numberText)) {
      bunkaiX(subjectText, CleanTitle);
      if (rows.empty()) rows.reserve(kRowsPerPage);
      rows.push_back(MessageRow(numberText, dateText, CleanTitle));
    }
    ++cursor;
  } while (cursor != bound && cursor != count &&
           fragments.FragmentText(cursor).find(kEndMarker) == std::u16string_view::npos);
  return rows;
}

}  // namespace tovrik
