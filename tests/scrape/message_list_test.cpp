/*
 * Checks the walk that turns a message list page into one line per message. Crafted pages are
 * built from rows of cells, each cell becoming one fragment, and the walk's lines are compared
 * with the expected texts. The walk starts at the 日時 header, takes a number as the start of a row,
 * the next fragment as its date and the seventh after it as its subject, and stops at the 前の40件
 * marker or at its bound. CleanTitle is passed in by reference and carries the last subject out.
 */
#include "scrape/message_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scrape/page_cells.h"

namespace tovrik {
namespace {

using Texts = std::vector<std::u16string>;

// A row as the board lays it out: number, date, five more cells, subject.
Texts Row(const std::u16string& number, const std::u16string& subject) {
  // The number is at index 0 and the subject at index 7, the distance the walk relies on. The
  // cells between are not plain numbers, so they start no rows of their own.
  return {number, u"05/01 12:" + number, u"投稿者", u"-", u"返信", u"-", u"-", subject};
}

Texts Join(std::initializer_list<Texts> parts) {
  Texts all;
  for (const Texts& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The walk's rows as strings, to compare and to print.
Texts WalkRows(std::u16string_view page, std::u16string& CleanTitle) {
  const TextLines rows = WalkMessageList(page, CleanTitle);
  return Texts(rows.begin(), rows.end());
}

// 日時 is the cell the walk starts from; pages below with that cell alone give rows as well.
const Texts kHeader = {u"為替掲示板", u"番号", u"日時", u"投稿者", u"件名"};

TEST(WalkMessageList, GivesOneRowPerMessageInPageOrder) {
  const std::u16string page = CellPage(Join({kHeader,
                                             Row(u"103", u"ドル円&nbsp;反発"),
                                             Row(u"102", u"news&amp;views"),
                                             Row(u"101", u"&gt;&gt;100 同感"),
                                             {u"前の40件", u"99"},
                                             Row(u"98", u"x")}));
  std::u16string CleanTitle = u"old";
  // The entities come out decoded, and 99 and 98 give no rows because they follow the marker. The
  // brackets around a subject belong to its fragment; CleanTitle drops the leading one.
  EXPECT_EQ(WalkRows(page, CleanTitle),
            (Texts{u"103 05/01 12:103  >ドル円 反発<", u"102 05/01 12:102  >news&views<",
                   u"101 05/01 12:101  >>>100 同感<"}));
  EXPECT_EQ(CleanTitle, u">>100 同感<");
}

TEST(WalkMessageList, WithoutTheHeaderGivesNothing) {
  // Has two of the header's cells but not 日時, so the row after them is not reached.
  const std::u16string page = CellPage(Join({{u"番号", u"件名"}, Row(u"101", u"a")}));
  std::u16string CleanTitle = u"untouched";
  EXPECT_TRUE(WalkRows(page, CleanTitle).empty());
  EXPECT_TRUE(WalkRows(u"", CleanTitle).empty());
  EXPECT_EQ(CleanTitle, u"untouched");
}

TEST(WalkMessageList, WithoutNumbersLeavesCleanTitleAlone) {
  const std::u16string page = CellPage(Join({kHeader, {u"a", u"b", u"c"}}));
  std::u16string CleanTitle = u"untouched";
  EXPECT_TRUE(WalkRows(page, CleanTitle).empty());
  EXPECT_EQ(CleanTitle, u"untouched");
}

TEST(WalkMessageList, EndMarkerInsideAFragmentStopsBeforeIt) {
  // The marker has other text on both sides here, and the numbers after it would give rows if the
  // walk went on.
  const std::u16string page = CellPage(
      Join({kHeader, Row(u"7", u"s"), {u"&lt;&lt; 前の40件へ", u"1", u"2", u"3", u"4", u"5"}}));
  std::u16string CleanTitle;
  const Texts rows = WalkRows(page, CleanTitle);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], u"7 05/01 12:7  >s<");
}

TEST(WalkMessageList, WithoutEndMarkerNumbersFurtherDownGiveRowsToo) {
  // A number in the footer takes the next fragment as date and the seventh after as subject.
  const std::u16string page =
      CellPage(Join({kHeader,
                     Row(u"5", u"last message"),
                     {u"ページ", u" 2 ", u"次へ", u"a", u"b", u"c", u"d", u"e", u"f", u"g"}}));
  std::u16string CleanTitle;
  EXPECT_EQ(WalkRows(page, CleanTitle), (Texts{u"5 05/01 12:5  >last message<", u" 2  次へ  >f<"}));
}

TEST(WalkMessageList, NumbersAmongTheLastSevenFragmentsCarryTheirFields) {
  std::u16string CleanTitle;
  // Count 12: the last subject is read in the pass at index 4, from fragment 11.
  const Texts nearEnd = {u"日時", u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"5", u"D", u"t", u"u"};
  // The number 5 is at index 8 and would need fragment 15 as its subject. There is none, so the
  // row keeps fragment 11, the last one read.
  EXPECT_EQ(WalkRows(CellPage(nearEnd), CleanTitle), (Texts{u"5 D  >u<"}));
  EXPECT_EQ(CleanTitle, u"u<");

  // The very last fragment: its date is its own number, read as date in the pass before.
  const Texts lastOnly = {u"日時", u"x", u"y", u"42"};
  // With 4 fragments, none has a seventh after it, so the subject is empty.
  EXPECT_EQ(WalkRows(CellPage(lastOnly), CleanTitle), (Texts{u"42 42  >"}));
  // It still held "u<" from the walk before, so this shows that the walk emptied it.
  EXPECT_EQ(CleanTitle, u"");
}

TEST(WalkMessageList, ExaminesTheAnchorAndTheNext449Fragments) {
  Texts texts = {u"title", u"日時"};
  for (int i = 1; i <= 500; ++i) {
    const std::string number = std::to_string(i);
    texts.emplace_back(number.begin(), number.end());
  }
  std::u16string CleanTitle;
  const Texts rows = WalkRows(CellPage(texts), CleanTitle);
  // The number n is at index n + 1 and the anchor at index 1, so the 449 fragments after the
  // anchor are 1 to 449. The last row still reads beyond that bound: its date is 450 and its
  // subject 449 + 7 = 456.
  ASSERT_EQ(rows.size(), 449u);
  EXPECT_EQ(rows.front(), u"1 2  >8<");
  EXPECT_EQ(rows.back(), u"449 450  >456<");
}

TEST(WalkMessageList, UsesTheFirstHeaderAndExaminesNumbersWithBlanks) {
  const std::u16string page = CellPage(
      Join({{u"日時"}, Row(u"\t12 ", u"a"), Row(u"12a", u"b"), {u"日時"}, Row(u"3", u"c")}));
  std::u16string CleanTitle;
  // Blanks around a number are allowed and kept in the row, while 12a is no number. Had the second
  // header been the start, the row for 12 would be absent.
  EXPECT_EQ(WalkRows(page, CleanTitle),
            (Texts{u"\t12  05/01 12:\t12   >a<", u"3 05/01 12:3  >c<"}));
}

struct OlderRowsCase {
  const char* name;
  std::u16string page;
  size_t rows;
  bool linksOlderRows;
};

TEST(WalkMessageList, TellsWhetherItsEndLinksToOlderRows) {
  const std::u16string rows = CellPage(Join({kHeader, Row(u"9", u"s")}));
  Texts manyNumbers;
  // 460 numbers are more than the 449 the walk examines, so the marker after them lies out of
  // reach.
  for (int i = 0; i < 460; ++i) manyNumbers.push_back(u"7");
  const OlderRowsCase cases[] = {
      {"a link", rows + u"<p><a href=\"?first=41\">前の40件</a></p>", 1, true},
      {"plain text", rows + u"<p><span class=\"off\">前の40件</span></p>", 1, false},
      {"no end marker", rows + u"<p><a href=\"x\">次へ</a></p>", 1, false},
      {"no header", u"<a href=\"x\">前の40件</a>", 0, false},
      // The walk stops at its bound and never reaches the marker.
      {"past the bound", CellPage(Join({{u"日時"}, manyNumbers})) + u"<a href=\"x\">前の40件</a>",
       449, false},
  };
  for (const OlderRowsCase& c : cases) {
    std::u16string CleanTitle;
    // Starts as the opposite of the expected answer, so a walk that returns without setting it
    // fails, even when there is no header.
    bool linksOlderRows = !c.linksOlderRows;
    EXPECT_EQ(WalkMessageList(c.page, CleanTitle, linksOlderRows).size(), c.rows) << c.name;
    EXPECT_EQ(linksOlderRows, c.linksOlderRows) << c.name;
  }
}

}  // namespace
}  // namespace tovrik
