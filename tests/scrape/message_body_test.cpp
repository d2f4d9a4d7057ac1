/*
 * Feeds crafted table pages to WalkMessageBody and compares the lines it returns. The walk looks
 * for the poster's cell, passes over the five fragments after it, then gives the texts of five or
 * more raw characters until a number, the end marker, the end of its window or the end of the
 * page. Head supplies the cells up to that starting point and With appends the ones a test is
 * about, so the first appended cell is the first one examined.
 */
#include "scrape/message_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scrape/page_cells.h"

namespace tovrik {
namespace {

using Texts = std::vector<std::u16string>;

// The walk's lines as strings, to compare and to print.
Texts BodyLines(std::u16string_view page) {
  const TextLines lines = WalkMessageBody(page);
  return Texts(lines.begin(), lines.end());
}

// The poster's cell and the five cells after it that never give a line.
Texts Head() { return {u"件名", u"投稿者&nbsp;太郎", u"a", u"b", u"c", u"d", u"e"}; }

Texts With(Texts texts, const Texts& more) {
  texts.insert(texts.end(), more.begin(), more.end());
  return texts;
}

// Widens each char to one UTF-16 unit, which is right for ASCII only; the callers pass plain
// letters and digits.
std::u16string Text(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// The end marker is itself given as the last line, while the three-character text before it is
// dropped without ending the walk.
TEST(WalkMessageBody, GivesTheLongerTextsUpToTheEndMarker) {
  const std::u16string page = CellPage(
      With(Head(), {u"eleven char", u"abc", u"sixteen chars!!!", u"前のメッセージ", u"after it"}));
  EXPECT_EQ(BodyLines(page), (Texts{u"eleven char", u"sixteen chars!!!", u"前のメッセージ"}));
}

// Five characters are the least that give a line. A number ends the walk whatever its length, but
// the length still decides whether it is given: 1234 is not, 12345 is. A short text that is no
// number is just skipped.
TEST(WalkMessageBody, LengthAndNumberTestsAtTheirEdges) {
  EXPECT_EQ(BodyLines(CellPage(With(Head(), {u"four", u"five!", u"1234", u"never"}))),
            (Texts{u"five!"}));
  EXPECT_EQ(BodyLines(CellPage(With(Head(), {u"12345", u"never"}))), (Texts{u"12345"}));
  EXPECT_EQ(BodyLines(CellPage(With(Head(), {u"ab", u"after the short one"}))),
            (Texts{u"after the short one"}));
}

// In the first page the poster's cell lacks the &nbsp; entity, so there is no anchor although a
// long line stands sixth after it. Head alone has five fragments after the anchor, one too few; a
// sixth is enough.
TEST(WalkMessageBody, WithoutAnchorOrWithItAmongTheLastSixGivesNothing) {
  EXPECT_TRUE(
      BodyLines(CellPage({u"投稿者 太郎", u"a", u"b", u"c", u"d", u"e", u"long line"})).empty());
  EXPECT_TRUE(BodyLines(CellPage(Head())).empty());
  EXPECT_EQ(BodyLines(CellPage(With(Head(), {u"just one"}))), (Texts{u"just one"}));
  EXPECT_TRUE(BodyLines(u"").empty());
}

TEST(WalkMessageBody, ExaminesTheSixthToTheEightiethFragmentAfterTheAnchor) {
  Texts body;
  for (int i = 6; i <= 100; ++i) {
    body.push_back(Text("line " + std::to_string(i)));
    // Runs with a slash are no fragments and take no place in the window.
    if (i % 10 == 0) body.push_back(u"2024/05/01 12:00");
  }
  const Texts lines = BodyLines(CellPage(With(Head(), body)));
  ASSERT_EQ(lines.size(), 75u);
  EXPECT_EQ(lines.front(), u"line 6");
  EXPECT_EQ(lines.back(), u"line 80");
}

TEST(WalkMessageBody, EndsWithTheLastFragmentOfThePage) {
  EXPECT_EQ(BodyLines(CellPage(With(Head(), {u"first line", u"http://x/y", u"last line"}))),
            (Texts{u"first line", u"last line"}));
}

// Had the walk started from the second poster's cell, "line one" and that cell itself would be
// missing from the result.
TEST(WalkMessageBody, TheFirstAnchorCounts) {
  const std::u16string page = CellPage(
      With(Head(), {u"line one", u"投稿者&nbsp;次郎", u"a", u"b", u"c", u"d", u"e", u"line two"}));
  EXPECT_EQ(BodyLines(page), (Texts{u"line one", u"投稿者 次郎", u"line two"}));
}

TEST(WalkMessageBody, DecodesTheLineButTestsTheRawText) {
  const std::u16string page =
      CellPage(With(Head(), {u"&gt;&gt;123 同感です", u"&nbsp;&nbsp;", u"&lt;", u"a&lt;",
                             u"&#49;&#50;", u"1E3", u"never"}));
  EXPECT_EQ(BodyLines(page), (Texts{u">>123 同感です", u"  ", u"a<", u"12"}));
}

}  // namespace
}  // namespace tovrik
