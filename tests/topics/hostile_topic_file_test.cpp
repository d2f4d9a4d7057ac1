// Topic files that a careless or hostile hand could leave: each loads as its bytes say, or ends
// with the TopicFileError the user is shown.

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/topics/topic_file_fixture.h"

namespace tovrik {
namespace {

std::string Repeat(std::string_view piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

class HostileTopicFileTest : public TopicFileFixture {};

struct LoadCase {
  const char* name;
  std::string bytes;
  std::vector<std::u16string> topicLines;
  Row firstRow;
};

void PrintTo(const LoadCase& loadCase, std::ostream* out) { *out << loadCase.name; }

class HostileBytesTest : public HostileTopicFileTest,
                         public testing::WithParamInterface<LoadCase> {};

TEST_P(HostileBytesTest, LoadsAsItsBytesSay) {
  EXPECT_EQ(Load(GetParam().bytes), GetParam().topicLines);
  EXPECT_EQ(row_, static_cast<int32_t>(GetParam().topicLines.size()) + 1);
  EXPECT_EQ(RowOf(table_, 1), GetParam().firstRow);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileBytesTest,
    testing::Values(
        LoadCase{"Empty", "", {}, {}},
        LoadCase{
            "HundredEmptyLines", Repeat("\r\n", 100), std::vector<std::u16string>(100, u" "), {}},
        LoadCase{"NulBytes",
                 std::string("1,a\0b,usdjpy\r\n\0\0\r\n", 18),
                 {std::u16string(u"1 a\0b", 5), std::u16string(u"\0\0 ", 3)},
                 {u"1", std::u16string(u"a\0b", 3), u"usdjpy", u"", u""}},
        LoadCase{"LoneCrAtTheEnd", "1,a,usdjpy\r", {u"1 a"}, {u"1", u"a", u"usdjpy", u"", u""}},
        LoadCase{"LoneCrAfterALineEnd",
                 "1,a,usdjpy\r\n\r",
                 {u"1 a", u" "},
                 {u"1", u"a", u"usdjpy", u"", u""}},
        // A broken lead byte must not swallow the comma, the line end or the text after it.
        LoadCase{"InvalidShiftJis",
                 "1,\x83\x68\x81,usdjpy\r\n2,\xff\xfe\xfd\x82\r\n3,\x82",
                 {u"1 ド\uFFFD", u"2 \uFFFD\uFFFD\uFFFD\uFFFD", u"3 \uFFFD"},
                 {u"1", u"ド\uFFFD", u"usdjpy", u"", u""}},
        // The mark must not stick to field 1, or the line would find no row.
        LoadCase{"Utf8WithByteOrderMark",
                 "\xef\xbb\xbf"
                 "1,ドル円,usdjpy\r\n",
                 {u"1 ドル円"},
                 {u"1", u"ドル円", u"usdjpy", u"", u""}}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(HostileTopicFileTest, TenMegabyteLineLoadsWhole) {
  const size_t characters = 5 << 20;
  // Shift_JIS ド, two bytes each: not UTF-8, so the whole 10 MB goes through the code page.
  const auto lines = Load("1,x," + Repeat("\x83\x68", characters));
  EXPECT_EQ(lines, std::vector<std::u16string>{u"1 x"});
  EXPECT_EQ(table_.Cell(1, 3), std::u16string(characters, u'ド'));
}

TEST_F(HostileTopicFileTest, DirectoryEndsWithItsMessage) {
  std::filesystem::create_directory(path_);
  EXPECT_EQ(LoadError(), "ExchList.dat を開けませんでした: ファイルではなくフォルダーです。");
}

TEST_F(HostileTopicFileTest, EndlessFileEndsWithItsMessage) {
  std::filesystem::create_symlink("/dev/zero", path_);
  EXPECT_EQ(LoadError(), "ExchList.dat が大きすぎます（最大 16 MB）。");
}

TEST_F(HostileTopicFileTest, FileWithoutReadPermissionEndsWithItsMessage) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads the file whatever its permissions say";
  Load("1,a,usdjpy\r\n");
  std::filesystem::permissions(path_, std::filesystem::perms::none);
  EXPECT_EQ(LoadError(), "ExchList.dat を開けませんでした: 読み取りの権限がありません。");
}

}  // namespace
}  // namespace tovrik
