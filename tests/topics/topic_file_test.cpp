/*
 * Tests the topic file from its smallest step to the whole load: AuSepaMak puts one line's
 * comma-separated fields into a table row, SplitTopicLines decodes bytes and cuts them into lines,
 * and LoadTopicFile does both for a file on disk. The first two are driven by tables of cases. The
 * load tests use the fixture's folder, table_ and row_, and compare failures by the exact message
 * the user sees.
 */
#include <gtest/gtest.h>

#include "tests/topics/topic_file_fixture.h"

namespace tovrik {
namespace {

struct SplitCase {
  std::u16string line;
  Row columns;
};

class AuSepaMakTest : public testing::TestWithParam<SplitCase> {};

TEST_P(AuSepaMakTest, StoresFieldsFromColumnOne) {
  TopicTable table;
  AuSepaMak(GetParam().line, 7, table);
  EXPECT_EQ(RowOf(table, 7), GetParam().columns);
}

// Fields are stored as written, blanks included, and columns without a field stay empty. The last
// case ends in a comma after the fifth field, which is accepted because nothing follows it.
INSTANTIATE_TEST_SUITE_P(Lines, AuSepaMakTest,
                         testing::Values(SplitCase{u"3,ドル円,usdjpy",
                                                   {u"3", u"ドル円", u"usdjpy", u"", u""}},
                                         SplitCase{u"3,,usdjpy", {u"3", u"", u"usdjpy", u"", u""}},
                                         SplitCase{u"3,a,b,", {u"3", u"a", u"b", u"", u""}},
                                         SplitCase{u"no comma", {u"no comma", u"", u"", u"", u""}},
                                         SplitCase{u"1, a ,b", {u"1", u" a ", u"b", u"", u""}},
                                         SplitCase{u"", {u"", u"", u"", u"", u""}},
                                         SplitCase{u"1,2,3,4,5,", {u"1", u"2", u"3", u"4", u"5"}}));

// One comma after the fifth field passes, but a second one, as in "5,,", closes an empty sixth
// field and fails like a filled one. Row 0 can be written although loaded lines start at row 1;
// 101 and -1 lie just outside the table.
TEST(AuSepaMak, SixthFieldAndRowsOutsideTheTableFail) {
  TopicTable table;
  EXPECT_THROW(AuSepaMak(u"1,2,3,4,5,6", 1, table), TableBoundsError);
  EXPECT_THROW(AuSepaMak(u"1,2,3,4,5,,", 1, table), TableBoundsError);
  EXPECT_THROW(AuSepaMak(u"x", 101, table), TableBoundsError);
  EXPECT_THROW(AuSepaMak(u"x", -1, table), TableBoundsError);
  EXPECT_NO_THROW(AuSepaMak(u"x", 0, table));
}

struct LinesCase {
  std::string bytes;
  std::vector<std::u16string> lines;
};

class SplitTopicLinesTest : public testing::TestWithParam<LinesCase> {};

TEST_P(SplitTopicLinesTest, DecodesAndSplits) {
  // The limit of 1000 is far above the lines in any case here, so it plays no part.
  EXPECT_EQ(SplitTopicLines(GetParam().bytes, 1000), GetParam().lines);
}

// CR LF, CR and LF each end one line, while LF CR is two ends and leaves an empty line between. An
// end at the very end opens no further line: "a\r\n\r\n" is two lines, not three. Bytes with a NUL
// inside need an explicit length, or the string would stop there. Literals are split after a hex
// escape where the next character could be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Files, SplitTopicLinesTest,
    testing::Values(LinesCase{"", {}}, LinesCase{"a\r\nb\r\n", {u"a", u"b"}},
                    LinesCase{"a\r\nb", {u"a", u"b"}}, LinesCase{"a\rb\r", {u"a", u"b"}},
                    LinesCase{"a\nb\n", {u"a", u"b"}}, LinesCase{"a\r\n\r\n", {u"a", u""}},
                    LinesCase{"\r\n\r\n", {u"", u""}}, LinesCase{"a\n\rb", {u"a", u"", u"b"}},
                    // Shift_JIS: ドル円, and the NEC and IBM extensions (①, 髙).
                    LinesCase{"1,\x83\x68\x83\x8b\x89\x7e\r\n\x87\x40\xfb\xfc",
                              {u"1,ドル円", u"①髙"}},
                    LinesCase{"1,\xe3\x83\x89\xe3\x83\xab\xe5\x86\x86", {u"1,ドル円"}},
                    LinesCase{"\xef\xbb\xbf"
                              "1,a",
                              {u"1,a"}},
                    // Neither encoding: the broken byte becomes U+FFFD and the rest survives.
                    LinesCase{"1,\x83\x68\xff,x", {u"1,ド\uFFFD,x"}},
                    LinesCase{std::string("a\0b", 3), {std::u16string(u"a\0b", 3)}},
                    // UTF-16: a byte left over and a lone surrogate become U+FFFD.
                    LinesCase{std::string("\xff\xfe"
                                          "a\0\r\0\n\0"
                                          "b",
                                          9),
                              {u"a", u"\uFFFD"}},
                    LinesCase{std::string("\xfe\xff"
                                          "\xd8\x3d\0a",
                                          6),
                              {u"\uFFFDa"}}));

TEST(SplitTopicLines, StopsAtTheLineLimit) {
  // Lines past the limit are left out without an error; it is the load that reports too many
  // lines.
  EXPECT_EQ(SplitTopicLines("a\nb\nc\nd", 2), (std::vector<std::u16string>{u"a", u"b"}));
}

using TopicFileTest = TopicFileFixture;

TEST_F(TopicFileTest, FillsTableAndTopicLinesInFileOrder) {
  const auto lines = LoadTopicFile(
      Write("1,ドル円,usdjpy\r\n2,,eurjpy\r\n\r\n4, ポンド円,gbpjpy,x,y\r\n"), table_, row_);
  // A topic line is field 1, a space and field 2, so an empty second field leaves "2 ", an empty
  // line gives " ", and the blank kept in " ポンド円" makes two spaces.
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"1 ドル円", u"2 ", u" ", u"4  ポンド円"}));
  EXPECT_EQ(RowOf(table_, 1), (Row{u"1", u"ドル円", u"usdjpy", u"", u""}));
  // The empty third line still takes up its row, so the fourth line lands in row 4.
  EXPECT_EQ(RowOf(table_, 3), Row{});
  EXPECT_EQ(RowOf(table_, 4), (Row{u"4", u" ポンド円", u"gbpjpy", u"x", u"y"}));
  EXPECT_EQ(RowOf(table_, 0), Row{});
  // One past the last loaded row: four lines were stored in rows 1 to 4.
  EXPECT_EQ(row_, 5);
}

// The bytes of text in UTF-16 after its byte-order mark, high byte first or last.
std::string Utf16WithByteOrderMark(std::u16string_view text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
  for (const char16_t unit : text) {
    // For example ド, U+30C9, becomes 30 C9 in big-endian and C9 30 in little-endian order. The
    // braces build a string of exactly two characters, so the zero high byte of ASCII text is
    // kept.
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xff);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

TEST_F(TopicFileTest, Utf16FileReadsLikeItsShiftJisTwin) {
  const auto shiftJisLines = Load("1,\x83\x68\x83\x8b\x89\x7e,usdjpy\r\n2,\x87\x40\xfb\xfc,x\r\n");
  // A copy, because every load fills the same table_. It is cleared before each round so that
  // cells left from the previous load cannot make the comparison pass.
  const TopicTable shiftJisTable = table_;
  for (const bool bigEndian : {false, true}) {
    table_ = TopicTable{};
    EXPECT_EQ(Load(Utf16WithByteOrderMark(u"1,ドル円,usdjpy\r\n2,①髙,x\r\n", bigEndian)),
              shiftJisLines)
        << (bigEndian ? "big-endian" : "little-endian");
    for (int32_t row = 1; row <= 2; ++row) EXPECT_EQ(RowOf(table_, row), RowOf(shiftJisTable, row));
  }
}

TEST_F(TopicFileTest, EmptyFileLoadsNothing) {
  EXPECT_TRUE(LoadTopicFile(Write(""), table_, row_).empty());
  // The fixture starts row_ at 0, so the 1 shows that the load sets it even without lines.
  EXPECT_EQ(row_, 1);
}

TEST_F(TopicFileTest, HundredLinesLoadAndTheHundredAndFirstFails) {
  std::string hundred;
  for (int i = 1; i <= 100; ++i) hundred += std::to_string(i) + ",t" + std::to_string(i) + "\r\n";
  EXPECT_EQ(LoadTopicFile(Write(hundred), table_, row_).size(), 100u);
  EXPECT_EQ(table_.Cell(100, 2), u"t100");

  EXPECT_EQ(LoadError(Write(hundred + "\r\n")),
            "ExchList.dat の 101 行目: 行が多すぎます（最大 100 行）。");
}

TEST_F(TopicFileTest, SixthFieldNamesItsLine) {
  EXPECT_EQ(LoadError(Write("1,a\r\n2,a,b,c,d,e\r\n")),
            "ExchList.dat の 2 行目: 項目が多すぎます（最大 5 項目）。");
}

TEST_F(TopicFileTest, UnreadableFilesNameTheFile) {
  // Nothing has written the file yet in this test. The message uses the last part of the path, as
  // "dir" below shows.
  EXPECT_EQ(LoadError(folder_.path() / "ExchList.dat"),
            "ExchList.dat を開けませんでした: ファイルがありません。");
  std::filesystem::create_directory(folder_.path() / "dir");
  EXPECT_EQ(LoadError(folder_.path() / "dir"),
            "dir を開けませんでした: ファイルではなくフォルダーです。");
}

}  // namespace
}  // namespace tovrik
