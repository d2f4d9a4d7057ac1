// The window's connection to the board is kept from one choice to the next, made again without
// a message when the board has closed it, never handed on half-read, and opened by the fetch
// ahead once the window is shown.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "tests/support/hostile_server.h"
#include "tests/support/local_server.h"
#include "tests/support/silent_listener.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;
using test::ClickLine;
using test::TempFolder;
using test::TestWindow;

using test::kFetchFailed;
const std::string kTopics = "1,一,one\r\n2,二,two\r\n3,遅い,slow\r\n";
constexpr int kSlowLine = 2;

QStringList RowsOf(const std::string& topicId) {
  return {QString::fromStdString("7 " + topicId + "  >")};
}

// A board on cpp-httplib that keeps its connections and tells which one each request came on.
// The slow topic sends the first half of its list, then padding until the client lets go.
class KeepingBoard {
 public:
  explicit KeepingBoard(time_t idleSeconds = 60)
      : server_([this, idleSeconds](httplib::Server& http) {
          http.set_keep_alive_max_count(100);
          http.set_keep_alive_timeout(idleSeconds);
          http.Get("/bbs", [this](const httplib::Request& request, httplib::Response& response) {
            Answer(request, response);
          });
        }) {}

  std::string BaseUrl() const { return server_.BaseUrl(); }
  std::size_t connections() {
    std::lock_guard lock(mutex_);
    return clientPorts_.size();
  }
  bool slowHalfSent() const { return slowHalfSent_; }
  bool slowCutOff() const { return slowCutOff_; }

 private:
  void Answer(const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard lock(mutex_);
      clientPorts_.insert(request.remote_port);
    }
    const std::string topic = request.get_param_value("tid");
    if (topic != "slow") {
      response.set_content("<p>日時</p><p>7</p><p>" + topic + "</p>", "text/html; charset=UTF-8");
      return;
    }
    // Not text/*, or cpp-httplib would hold the bytes back in its compressor.
    response.set_chunked_content_provider(
        "application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
          if (offset == 0) {
            const std::string half = "<p>日時</p><p>666</p>";
            slowHalfSent_ = sink.write(half.data(), half.size());
            return slowHalfSent_.load();
          }
          for (std::chrono::milliseconds left = 20s; left > 0ms; left -= 10ms) {
            std::this_thread::sleep_for(10ms);
            if (!sink.write("<p></p>", 7)) {
              slowCutOff_ = true;
              return false;
            }
          }
          return false;
        });
  }

  std::mutex mutex_;
  std::set<int> clientPorts_;
  std::atomic<bool> slowHalfSent_ = false;
  std::atomic<bool> slowCutOff_ = false;
  test::LocalServer server_;  // last: it stops before the members above go
};

class KeptConnectionTest : public testing::Test {
 protected:
  std::unique_ptr<TestWindow> Open(const std::string& base, FetchLimits limits = FetchLimits{}) {
    auto window =
        test::OpenWindow(WindowSettings{base, limits, folder_.Write("ExchList.dat", kTopics)});
    EXPECT_TRUE(test::WaitUntilNothingAhead(*window));
    return window;
  }

  TempFolder folder_;
};

// One connection for the choices and, over HTTP/1.1, one for the fetches ahead beside it.
TEST_F(KeptConnectionTest, TenChoicesInARowGoOverTheTwoKeptConnections) {
  KeepingBoard board;
  auto window = Open(board.BaseUrl());
  for (int i = 0; i < 10; ++i) {
    ClickLine(window->list("List5"), i % 2);
    ASSERT_EQ(window->lines("List2"), RowsOf(i % 2 == 0 ? "one" : "two")) << i;
    ASSERT_TRUE(test::WaitUntilNothingAhead(*window));
  }
  EXPECT_EQ(board.connections(), 2u);
  EXPECT_TRUE(window->messages.isEmpty());
}

TEST_F(KeptConnectionTest, AConnectionTheBoardClosedWhileIdleIsMadeAgainWithoutAMessage) {
  KeepingBoard board(1);
  auto window = Open(board.BaseUrl());
  ClickLine(window->list("List5"), 0);
  ASSERT_EQ(window->lines("List2"), RowsOf("one"));
  ASSERT_TRUE(test::WaitUntilNothingAhead(*window));
  const std::size_t before = board.connections();
  QTest::qWait(2500);  // past the board's idle limit of a second
  ClickLine(window->list("List5"), 1);
  EXPECT_EQ(window->lines("List2"), RowsOf("two"));
  EXPECT_TRUE(window->messages.isEmpty());
  EXPECT_GT(board.connections(), before);
}

TEST_F(KeptConnectionTest, AChoiceDroppedHalfReadClosesItsConnection) {
  KeepingBoard board;
  auto window = Open(board.BaseUrl());
  QListWidget* topics = window->list("List5");
  QTest::mouseClick(topics->viewport(), Qt::LeftButton, {},
                    topics->visualItemRect(topics->item(kSlowLine)).center());
  ASSERT_TRUE(QTest::qWaitFor([&board] { return board.slowHalfSent(); }, 20'000));
  QTest::qWait(100);  // the half is read
  for (int i = 0; i < 4; ++i) {
    ClickLine(topics, i % 2);
    EXPECT_EQ(window->lines("List2"), RowsOf(i % 2 == 0 ? "one" : "two")) << i;
  }
  EXPECT_TRUE(QTest::qWaitFor([&board] { return board.slowCutOff(); }, 20'000));
  EXPECT_TRUE(window->messages.isEmpty());
}

// Each connection answers its first request and is closed by the board as the next arrives,
// before any byte of an answer: libcurl asks again on a new connection, and the page arrives
// with no box. The board serves one connection at a time, and moves on from one that asks
// nothing more within 2 s.
TEST_F(KeptConnectionTest, ABoardClosingTheKeptConnectionAsARequestArrivesIsAskedAgain) {
  std::atomic<int> closedOnArrival = 0;
  test::HostileServer board([&closedOnArrival](test::HostilePeer& peer) {
    const std::string page = peer.target().find("mid=1&") != std::string::npos
                                 ? "<p>日時</p><p>7</p><p>one</p>"
                                 : "<p>投稿者&nbsp;</p><p>1</p><p>2</p><p>3</p><p>4</p><p>5</p>"
                                   "<p>七番の本文です。</p>";
    peer.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: " +
              std::to_string(page.size()) + "\r\n\r\n" + page);
    if (peer.WaitForMore(2s)) ++closedOnArrival;
  });
  auto window = Open(board.BaseUrl());  // the first list fetched ahead, its connection kept
  ClickLine(window->list("List5"), 1);  // the second, asked on that connection
  EXPECT_EQ(window->lines("List2"), RowsOf("one"));
  EXPECT_TRUE(window->messages.isEmpty());
  EXPECT_EQ(closedOnArrival, 1);
  ASSERT_TRUE(test::WaitUntilNothingAhead(*window));  // the newest message
  ClickLine(window->list("List2"), 0);
  EXPECT_EQ(window->lines("List4"), QStringList{"七番の本文です。"});
  EXPECT_TRUE(window->messages.isEmpty());
}

// The window asks for the first topic's list once it has painted, and shows nothing when no
// answer comes; the choice of that topic asks again, and its failure gives the box. Over https
// the handshake waits for an answer that never comes.
TEST_F(KeptConnectionTest, TheFetchAheadFromABoardThatNeverAnswersStaysSilent) {
  for (const std::string scheme : {"http", "https"}) {
    SCOPED_TRACE(scheme);
    test::SilentListener board;
    FetchLimits limits;
    limits.connectTimeout = 300ms;
    limits.stallTimeout = 300ms;
    std::string base = board.BaseUrl();
    base.replace(0, base.find(':'), scheme);
    auto window = Open(base, limits);
    ASSERT_TRUE(QTest::qWaitFor([&board] { return board.accepted() == 1; }, 20'000));
    QTest::qWait(1000);  // past every limit
    EXPECT_TRUE(window->messages.isEmpty());
    EXPECT_FALSE(window->fetching());

    ClickLine(window->list("List5"), 0);
    EXPECT_EQ(window->messages, QStringList{kFetchFailed});
    EXPECT_EQ(board.accepted(), 2);

    QTest::mouseClick(window->button(), Qt::LeftButton);
    EXPECT_EQ(window->ends, 1);
  }
}

// libcurl and its TLS library starting up, or a handshake under way, while the process tears
// down must neither crash nor leak: a run of fresh processes of the viewer, each ending right
// after its first paint, shows it. Not this program: cpp-httplib has loaded the TLS library.
TEST(FetchAheadTest, TheProgramEndsCleanlyRightAfterTheFirstPaint) {
  TempFolder folder;
  folder.Write("ExchList.dat", kTopics);
  const test::SilentListener silent;
  const std::string https = "https" + silent.BaseUrl().substr(4);
  for (int run = 0; run < 60; ++run) {
    QProcess child;
    child.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    const std::string board = run % 2 == 0 ? "http://127.0.0.1:9" : https;
    child.start(QStringLiteral(TOVRIK_END_AFTER_PAINT), {QString::fromStdString(board)});
    ASSERT_TRUE(child.waitForFinished(30'000)) << run;
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << "run " << run << " crashed";
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
  }
}

}  // namespace
}  // namespace tovrik
