// The fetch's own steps on the window's event loop, seen from the window and the board: each
// socket event moves the transfer on at once, its timer is armed again at each step, and bytes
// that give no page yet still count as life on the line.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <string>

#include "tests/support/compressed.h"
#include "tests/support/hostile_server.h"
#include "tests/support/local_server.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;
using test::ClickLine;
using test::PressOnLine;
using test::TempFolder;
using test::TestWindow;

using test::kFetchFailed;
const std::string kListPage = "<p>日時</p><p>7</p><p>12/19</p>";
const QStringList kListRows = {"7 12/19  >"};
constexpr const char* kHtml = "text/html; charset=UTF-8";

class FetchStepsTest : public testing::Test {
 protected:
  std::unique_ptr<TestWindow> Open(const std::string& base, FetchLimits limits) {
    return test::OpenWindow(
        WindowSettings{base, limits, folder_.Write("ExchList.dat", "1,ドル円,usdjpy\r\n")});
  }

  TempFolder folder_;
};

// A page from 127.0.0.1 takes a few milliseconds; a transfer that moved on only at its timer's
// steps took about 200. The fastest of a few choices, so one slow moment of a busy machine
// does not count.
TEST_F(FetchStepsTest, ANearPageArrivesWithoutWaitingForATimer) {
  const test::LocalServer board([](httplib::Server& http) {
    http.Get("/bbs", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(kListPage, kHtml);
    });
  });
  auto window = Open(board.BaseUrl(), FetchLimits{});
  QListWidget* rows = window->list("List2");
  qint64 fastest = std::numeric_limits<qint64>::max();
  for (int choice = 0; choice < 5; ++choice) {
    QSignalSpy shown(rows->model(), &QAbstractItemModel::rowsInserted);
    QElapsedTimer clock;
    clock.start();
    PressOnLine(window->list("List5"), 0);  // the first choice shows the list fetched ahead
    ASSERT_TRUE(!shown.isEmpty() || shown.wait(static_cast<int>(test::kIdleWait.count())));
    fastest = std::min(fastest, clock.elapsed());
    ASSERT_TRUE(test::WaitUntilIdle(*window));
  }
  EXPECT_LT(fastest, 100) << "ms from the press to the rows";
  EXPECT_EQ(window->lines("List2"), kListRows);
  EXPECT_TRUE(window->messages.isEmpty());
}

// After the headers nothing arrives and no socket stirs: only the timer, armed again after the
// headers, can tell the stall. 5 s is far beyond the 300 ms limit and far below the board's
// patience.
TEST_F(FetchStepsTest, SilenceAfterTheHeadersEndsTheChoiceAtTheStallLimit) {
  test::HostileServer board([](test::HostilePeer& peer) {
    peer.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n<p>");
    peer.Wait(60s);
  });
  FetchLimits limits;
  limits.stallTimeout = 300ms;
  auto window = Open(board.BaseUrl(), limits);
  PressOnLine(window->list("List5"), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->fetching(); }, 5'000))
      << "the stall went unnoticed";
  EXPECT_EQ(window->messages, QStringList{kFetchFailed});
  EXPECT_TRUE(window->lines("List2").isEmpty());
}

// The header of the gzip stream comes a byte at a time for far longer than the stall limit,
// and gives no byte of the page until it is whole; each byte on the line still counts.
TEST_F(FetchStepsTest, CompressedBytesThatGiveNoPageYetKeepTheTransferAlive) {
  constexpr size_t kNameLength = 60;
  constexpr auto kByteGap = 50ms;
  test::HostileServer board([](test::HostilePeer& peer) {
    const std::string body = test::Gzip(kListPage, kNameLength);
    peer.Send(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Encoding: gzip\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
    const size_t headerLength = 10 + kNameLength + 1;
    for (size_t i = 0; i < headerLength; ++i) {
      if (!peer.Send(body.substr(i, 1)) || !peer.Wait(kByteGap)) return;
    }
    peer.Send(body.substr(headerLength));
  });
  FetchLimits limits;
  limits.stallTimeout = 1500ms;  // thirty gaps between bytes, under half the header's time
  auto window = Open(board.BaseUrl(), limits);
  ClickLine(window->list("List5"), 0);
  EXPECT_EQ(window->lines("List2"), kListRows);
  EXPECT_TRUE(window->messages.isEmpty());
}

}  // namespace
}  // namespace tovrik
