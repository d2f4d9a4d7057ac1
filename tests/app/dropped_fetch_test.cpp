// A newer choice of List5 drops the page on its way at once, whether or not its line names a row
// of the table: the board sees the connection go within seconds, not at a time-out, so the old
// page can never be shown.

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "tests/support/hostile_server.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;
using test::PressOnLine;
using test::TempFolder;
using test::TestWindow;

// Line 0 hangs; line 1 names a topic with a page; line 2 names no row of the table.
const std::string kTopics = "1,遅い,slow\r\n2,良い,good\r\nx,名前,none\r\n";
constexpr int kHangingLine = 0;
constexpr const char* kGoodPage = "<p>日時</p><p>7</p><p>12/19</p>";
const QStringList kGoodRows = {"7 12/19  >"};

// Far beyond the moment a dropped connection takes to reach the board, far below any time-out.
constexpr int kLetGoMs = 5'000;

// One connection at a time: the hanging topic's request is held, silent, until the window lets
// it go; every other request gets the good page.
class HangingTopicBoard {
 public:
  HangingTopicBoard()
      : server_([this](test::HostilePeer& peer) {
          if (peer.target().find("&tid=slow&") == std::string::npos) {
            peer.Send(test::HttpReply("text/html; charset=UTF-8", kGoodPage));
            return;
          }
          held_ = true;
          if (!peer.Wait(60s)) let_go_ = true;
        }) {}

  std::string BaseUrl() const { return server_.BaseUrl(); }
  bool WaitUntilHeld() const {
    return QTest::qWaitFor([this] { return held_.load(); }, 20'000);
  }
  bool WaitUntilLetGo() const {
    return QTest::qWaitFor([this] { return let_go_.load(); }, kLetGoMs);
  }

 private:
  std::atomic<bool> held_ = false;
  std::atomic<bool> let_go_ = false;
  test::HostileServer server_;  // last: it stops before the flags go
};

struct NewerChoice {
  const char* name;
  int line;
  QStringList rows;
};

void PrintTo(const NewerChoice& choice, std::ostream* out) { *out << choice.name; }

class DroppedFetchTest : public testing::TestWithParam<NewerChoice> {
 protected:
  TempFolder folder_;
};

TEST_P(DroppedFetchTest, TheHangingPageGoesAtOnce) {
  HangingTopicBoard board;
  TestWindow window(
      WindowSettings{board.BaseUrl(), FetchLimits{}, folder_.Write("ExchList.dat", kTopics)});
  window.LoadExchList();
  window.show();
  QListWidget* topics = window.list("List5");
  PressOnLine(topics, kHangingLine);
  ASSERT_TRUE(board.WaitUntilHeld());
  PressOnLine(topics, GetParam().line);
  ASSERT_TRUE(board.WaitUntilLetGo()) << "the hanging page is still on its way";
  ASSERT_TRUE(test::WaitUntilIdle(window));
  EXPECT_EQ(window.lines("List2"), GetParam().rows);
  EXPECT_TRUE(window.lines("List4").isEmpty());
  EXPECT_TRUE(window.messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Choices, DroppedFetchTest,
                         testing::Values(NewerChoice{"ATopic", 1, kGoodRows},
                                         NewerChoice{"ALineThatNamesNoRow", 2, {}}),
                         [](const testing::TestParamInfo<NewerChoice>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tovrik
