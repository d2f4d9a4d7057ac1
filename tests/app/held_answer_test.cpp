// A board that holds back its answer to the first page asked for at start, the first topic's
// list fetched ahead, met through the real window over http, over https with HTTP/1.1 alone and
// over HTTP/2 (nginx before the counting board): a choice of another page asks the board at
// once and shows its rows, in whatever state the held connection is, and the pages wanted
// ahead are fetched again once the held one has been quiet for a few seconds.

#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <memory>

#include "tests/support/counting_board.h"
#include "tests/support/test_window.h"
#include "tests/support/tls_board.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;
using test::CountingBoard;
using test::PressOnLine;
using test::TempFolder;
using test::TestWindow;
using test::TlsBoard;

const std::string kTopics = "1,ドル円,usdjpy\r\n2,ユーロ円,eurjpy\r\n";
constexpr int kNewest = 19;

enum class Link { Http, Https1, Http2 };
const char* NameOf(Link link) {
  switch (link) {
    case Link::Http:
      return "http";
    case Link::Https1:
      return "https, HTTP/1.1";
    case Link::Http2:
      return "https, HTTP/2";
  }
  return "";
}

QStringList Rows(int newest, int count) {
  QStringList rows;
  for (int number = newest; number > newest - count; --number) {
    rows.append(QString::fromStdString(test::ListRow(number)));
  }
  return rows;
}

bool WaitFor(const std::function<bool()>& condition) {
  return QTest::qWaitFor(condition, static_cast<int>(test::kIdleWait.count()));
}

// Both topics on the counting board, the first one's list held, met over `link`.
class HeldBoard {
 public:
  explicit HeldBoard(Link link) {
    for (const std::string topic : {"usdjpy", "eurjpy"}) {
      board_.SetPage(topic, test::ListPage(kNewest, 10));
      board_.SetPage(topic + "/" + std::to_string(kNewest), test::MessagePage(kNewest));
    }
    board_.Hold("usdjpy");
    if (link != Link::Http) {
      tls_ = std::make_unique<TlsBoard>(board_.BaseUrl(), link == Link::Http2
                                                              ? TlsBoard::Protocols::Http2
                                                              : TlsBoard::Protocols::Http1Only);
    }
  }

  // The window shown; far past kIdleWait, the stall limit is not what lets a choice through.
  std::unique_ptr<TestWindow> Open() {
    FetchLimits limits;
    limits.stallTimeout = 60s;
    if (tls_) limits.caBundle = tls_->CaFile();
    return test::OpenWindow(WindowSettings{tls_ ? tls_->BaseUrl() : board_.BaseUrl(), limits,
                                           folder_.Write("ExchList.dat", kTopics)});
  }

  CountingBoard& board() { return board_; }

 private:
  CountingBoard board_;
  std::unique_ptr<TlsBoard> tls_;
  TempFolder folder_;
};

constexpr Link kLinks[] = {Link::Http, Link::Https1, Link::Http2};

// At once: the fetch ahead is still opening its connection, or has just sent its request; the
// choice drops it in the first case, as nothing was asked. Then with its request held.
TEST(HeldAnswerTest, AChoiceOfAnotherTopicIsAnsweredWhileTheFirstAnswerIsHeld) {
  for (const Link link : kLinks) {
    for (const bool atOnce : {true, false}) {
      SCOPED_TRACE(std::string(NameOf(link)) + (atOnce ? ", at once" : ", once held"));
      HeldBoard held(link);
      auto window = held.Open();
      ASSERT_TRUE(WaitFor([&window] { return window->fetchingAhead(); }));
      if (!atOnce) {
        ASSERT_TRUE(WaitFor([&held] { return held.board().waiting("usdjpy") == 1; }));
      }
      PressOnLine(window->list("List5"), 1);
      EXPECT_TRUE(test::WaitUntilIdle(*window)) << "the choice waited behind the held answer";
      EXPECT_EQ(window->lines("List2"), Rows(kNewest, 10));
      EXPECT_TRUE(window->messages.isEmpty()) << window->details.join("\n").toStdString();
      EXPECT_EQ(held.board().requests("eurjpy"), 1);
      if (!atOnce) {
        EXPECT_EQ(held.board().requests("usdjpy"), 1);
        EXPECT_EQ(held.board().waiting("usdjpy"), 1) << "the held fetch ahead was dropped";
      }
    }
  }
}

// The newest message of the topic chosen is wanted ahead, behind the held list.
TEST(HeldAnswerTest, AHeldFetchAheadGivesWayToTheNextPagesAhead) {
  for (const Link link : kLinks) {
    SCOPED_TRACE(NameOf(link));
    HeldBoard held(link);
    auto window = held.Open();
    ASSERT_TRUE(WaitFor([&held] { return held.board().waiting("usdjpy") == 1; }));
    PressOnLine(window->list("List5"), 1);
    ASSERT_TRUE(test::WaitUntilIdle(*window));
    EXPECT_TRUE(WaitFor([&held] { return held.board().requests("eurjpy/19") == 1; }))
        << "nothing more was fetched ahead while one was held";
    EXPECT_EQ(held.board().waiting("usdjpy"), 1);
    EXPECT_TRUE(window->messages.isEmpty());
  }
}

}  // namespace
}  // namespace tovrik
