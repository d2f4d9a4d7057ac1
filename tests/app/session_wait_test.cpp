// A near board answers a choice within steps of the event loop that its sockets start: the
// session's wait timer never fires, as each firing would cost the choice a pass of the loop
// or a wait of its own.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/local_server.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

// Counts the timer events that reach the session's wait timer while it lives.
class SessionWaitCount : public QObject {
 public:
  SessionWaitCount() { QCoreApplication::instance()->installEventFilter(this); }
  ~SessionWaitCount() override { QCoreApplication::instance()->removeEventFilter(this); }
  SessionWaitCount(const SessionWaitCount&) = delete;
  SessionWaitCount& operator=(const SessionWaitCount&) = delete;

  int fired = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Timer && qobject_cast<QTimer*>(watched) != nullptr &&
        watched->objectName() == QStringLiteral("sessionWait")) {
      ++fired;
    }
    return false;
  }
};

// Over the connection the page fetched ahead opened, or over a new one when the board closes
// each connection after its answer.
class SessionWaitTest : public testing::TestWithParam<bool> {};

TEST_P(SessionWaitTest, AChoiceOnANearBoardNeverWaitsOnTheSessionsTimer) {
  const bool closing = GetParam();
  std::atomic<int> requests = 0;
  const test::LocalServer board([&requests, closing](httplib::Server& http) {
    http.Get("/bbs", [&requests, closing](const httplib::Request&, httplib::Response& response) {
      ++requests;
      // As any board across a link: an answer already there when the transfer's first step
      // ends would be told of at the next pass of the loop, through the timer at zero.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (closing) response.set_header("Connection", "close");
      response.set_content("<p>日時</p><p>7</p><p>x</p>", "text/html; charset=UTF-8");
    });
  });
  const test::TempFolder folder;
  const auto window = test::OpenWindow(WindowSettings{
      board.BaseUrl(), FetchLimits{}, folder.Write("ExchList.dat", "1,一,one\r\n2,二,two\r\n")});
  ASSERT_TRUE(test::WaitUntilNothingAhead(*window));
  const int requestsBefore = requests;
  const SessionWaitCount waits;
  test::ClickLine(window->list("List5"), 1);  // not the first topic, whose list was fetched ahead
  EXPECT_EQ(window->lines("List2"), QStringList{"7 x  >"});
  EXPECT_GE(requests - requestsBefore, 1);
  EXPECT_EQ(waits.fired, 0);
}

INSTANTIATE_TEST_SUITE_P(Connections, SessionWaitTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "New" : "Kept";
                         });

}  // namespace
}  // namespace tovrik
