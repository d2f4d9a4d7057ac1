// Topic files that a careless or hostile hand could leave: each loads as its bytes say, or ends
// with the TopicFileError the user is shown.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>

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

TEST_F(HostileTopicFileTest, FileOverTheLimitEndsWithItsMessage) {
  std::ofstream(path_).close();
  std::filesystem::resize_file(path_, (size_t{16} << 20) + 1);
  EXPECT_EQ(LoadError(), "ExchList.dat が大きすぎます（最大 16 MB）。");
}

// A socket file of the test's own at path.
void MakeSocketFile(const std::filesystem::path& path) {
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.native().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(sock);
}

struct SpecialFileCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  std::string message;
};

void PrintTo(const SpecialFileCase& specialCase, std::ostream* out) { *out << specialCase.name; }

class SpecialFileTest : public HostileTopicFileTest,
                        public testing::WithParamInterface<SpecialFileCase> {};

// A load that waits on the file never comes back by itself: after a while the test opens the
// FIFO's other end so that it does, and fails.
TEST_P(SpecialFileTest, IsRefusedAtOnce) {
  GetParam().make(path_);
  auto load = std::async(std::launch::async, [this] { return LoadError(); });
  if (load.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    const int writer = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    load.wait();
    FAIL() << "the load waited on " << GetParam().name;
  }
  EXPECT_EQ(load.get(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialFileTest,
    testing::Values(
        SpecialFileCase{
            "FifoWithoutWriter",
            [](const std::filesystem::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
            "ExchList.dat を開けませんでした: 通常のファイルではなく名前付きパイプ（FIFO）"
            "です。"},
        SpecialFileCase{"EndlessDevice",
                        [](const std::filesystem::path& path) {
                          std::filesystem::create_symlink("/dev/zero", path);
                        },
                        "ExchList.dat を開けませんでした: 通常のファイルではなくデバイスです。"},
        SpecialFileCase{"Socket", MakeSocketFile,
                        "ExchList.dat を開けませんでした: 通常のファイルではなくソケットです。"}),
    [](const testing::TestParamInfo<SpecialFileCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(HostileTopicFileTest, FileWithoutReadPermissionEndsWithItsMessage) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads the file whatever its permissions say";
  Load("1,a,usdjpy\r\n");
  std::filesystem::permissions(path_, std::filesystem::perms::none);
  EXPECT_EQ(LoadError(), "ExchList.dat を開けませんでした: 読み取りの権限がありません。");
}

}  // namespace
}  // namespace tovrik
