// The message list walk on any page text, against the steps of the rules over the plain scan.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "scrape/is_num.h"
#include "scrape/message_list.h"
#include "scrape/title_cleaning.h"

namespace tovrik::fuzz {
namespace {

// Both walks start from this same title, so one that leaves it alone while the other writes it
// shows up in the comparison.
constexpr std::u16string_view kUntouched = u"\uE000untouched";

// Number, date and subject of each pass; a field past the last fragment keeps its last value.
std::vector<std::u16string> PlainListWalk(std::u16string_view text, std::u16string& cleanTitle) {
  const auto spans = PlainFragmentScan(text, false);
  const auto count = spans.size();
  const auto fragment = [&](size_t i) { return text.substr(spans[i].first, spans[i].second); };
  // Without a "日時" the anchor ends at count, and the loop below gives no rows.
  size_t anchor = 0;
  while (anchor < count && fragment(anchor).find(u"日時") == std::u16string_view::npos) ++anchor;
  std::vector<std::u16string> rows;
  // Declared outside the loop to carry over: with 10 fragments and the anchor at 0, the pass at
  // cursor 2 takes its subject from fragment 9, and later passes keep that one.
  std::u16string_view number, date, subject;
  for (size_t cursor = anchor; cursor < count && cursor < anchor + 450; ++cursor) {
    // The anchor's own fragment is exempt, so the words there do not end the walk.
    if (cursor > anchor && fragment(cursor).find(u"前の40件") != std::u16string_view::npos) break;
    const std::u16string_view at = fragment(cursor);
    number = at.substr(1, at.size() - 2);
    if (cursor + 1 < count) date = fragment(cursor + 1).substr(1, fragment(cursor + 1).size() - 2);
    // Unlike the number and the date, the subject keeps its last character.
    if (cursor + 7 < count) subject = fragment(cursor + 7).substr(1);
    // The cursor moves one fragment at a time, not one row, so this test alone decides which
    // passes give a row.
    if (IsNum(number)) {
      bunkaiX(subject, cleanTitle);
      rows.push_back(std::u16string(number) + u" " + std::u16string(date) + u"  >" + cleanTitle);
    }
  }
  return rows;
}

}  // namespace
}  // namespace tovrik::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovrik::fuzz;
  const std::u16string text = TextOfBytes({data, size});
  std::u16string cleanTitle(kUntouched);
  bool linksOlderRows = false;
  const auto rows = tovrik::WalkMessageList(text, cleanTitle, linksOlderRows);
  Require(rows.size() < 450, "at most 449 rows: the anchor itself is no number");
  Require(!rows.empty() || cleanTitle == kUntouched, "CleanTitle untouched without rows");
  Require(rows.empty() || rows[rows.size() - 1].ends_with(cleanTitle),
          "last row ends with CleanTitle");
  std::u16string plainTitle(kUntouched);
  // This call also fills plainTitle, so the title comparison has to follow it.
  Require(std::vector<std::u16string>(rows.begin(), rows.end()) == PlainListWalk(text, plainTitle),
          "rows as the rules' steps give them");
  Require(cleanTitle == plainTitle, "CleanTitle as the rules' steps leave it");
  // Checked one way only: the words may also stand where the walk does not reach, such as before
  // the anchor.
  Require(!linksOlderRows || text.find(u"前の40件") != std::u16string::npos,
          "older rows linked only by a \"前の40件\"");
  return 0;
}
