// The pages a reader most likely chooses next, fetched ahead and kept, through the real window
// against a board that counts what it is asked: a kept page shows with no request, one on its
// way ahead is waited for, a failed one is fetched again, and a choice never waits behind them.

#include <gtest/gtest.h>

#include <QTest>
#include <chrono>

#include "tests/support/counting_board.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

using test::ClickLine;
using test::CountingBoard;
using test::kFetchFailed;
using test::PressOnLine;
using test::TempFolder;
using test::TestWindow;

const std::string kTopics = "1,ドル円,usdjpy\r\n2,ユーロ円,eurjpy\r\n";

QStringList Rows(int newest, int count) {
  QStringList rows;
  for (int number = newest; number > newest - count; --number) {
    rows.append(QString::fromStdString(test::ListRow(number)));
  }
  return rows;
}

QStringList Body(int number) { return {QString::fromStdString(test::BodyLine(number))}; }

std::string Message(const std::string& topic, int number) {
  return topic + "/" + std::to_string(number);
}

class PagesAheadTest : public testing::Test {
 protected:
  // A topic of ten messages, 19 down to 10, on each topic of the board.
  PagesAheadTest() {
    for (const std::string topic : {"usdjpy", "eurjpy"}) {
      board_.SetPage(topic, test::ListPage(19, 10));
      for (int number = 10; number <= 19; ++number) {
        board_.SetPage(Message(topic, number), test::MessagePage(number));
      }
    }
  }

  // Shown and painted, its first fetch ahead ended unless `settle` is false.
  std::unique_ptr<TestWindow> Open(bool settle = true) {
    auto window = std::make_unique<TestWindow>(
        WindowSettings{board_.BaseUrl(), FetchLimits{}, folder_.Write("ExchList.dat", kTopics)});
    window->LoadExchList();
    window->show();
    if (settle) {
      EXPECT_TRUE(test::WaitUntilNothingAhead(*window));
    }
    return window;
  }

  static bool WaitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, static_cast<int>(test::kIdleWait.count()));
  }

  CountingBoard board_;
  TempFolder folder_;
};

// What is kept shows within the click itself: nothing is on its way once it returns.
TEST_F(PagesAheadTest, AChoiceOfAKeptPageShowsItWithNoRequest) {
  auto window = Open();
  EXPECT_EQ(board_.requests("usdjpy"), 1);
  PressOnLine(window->list("List5"), 0);
  EXPECT_FALSE(window->fetching());
  EXPECT_EQ(window->lines("List2"), Rows(19, 10));
  EXPECT_EQ(board_.requests("usdjpy"), 1);

  ASSERT_TRUE(test::WaitUntilNothingAhead(*window));  // the newest message
  EXPECT_EQ(board_.requests(Message("usdjpy", 19)), 1);
  PressOnLine(window->list("List2"), 0);
  EXPECT_FALSE(window->fetching());
  EXPECT_EQ(window->lines("List4"), Body(19));

  // Back to a message read before: kept for the window's life.
  ASSERT_TRUE(test::WaitUntilNothingAhead(*window));
  ClickLine(window->list("List2"), 3);
  ASSERT_TRUE(test::WaitUntilNothingAhead(*window));
  PressOnLine(window->list("List2"), 0);
  EXPECT_FALSE(window->fetching());
  EXPECT_EQ(window->lines("List4"), Body(19));
  EXPECT_EQ(board_.requests(Message("usdjpy", 19)), 1);
  EXPECT_TRUE(window->messages.isEmpty());
}

// Down a topic with the arrow keys: each key finds its message fetched ahead by the one before.
TEST_F(PagesAheadTest, ReadingDownWithTheArrowKeysAsksForEachMessageOnce) {
  auto window = Open();
  ClickLine(window->list("List5"), 0);
  QListWidget* rows = window->list("List2");
  rows->setFocus();
  ASSERT_TRUE(test::WaitUntilNothingAhead(*window));
  test::PressKey(rows, Qt::Key_Down);
  for (int row = 1; row < 10; ++row) {
    ASSERT_TRUE(test::WaitUntilNothingAhead(*window));
    QTest::keyClick(rows, Qt::Key_Down);
    EXPECT_FALSE(window->fetching()) << "row " << row << " was not kept";
    EXPECT_EQ(window->lines("List4"), Body(19 - row));
  }
  for (int number = 10; number <= 19; ++number) {
    EXPECT_EQ(board_.requests(Message("usdjpy", number)), 1) << number;
  }
  EXPECT_TRUE(window->messages.isEmpty());
}

TEST_F(PagesAheadTest, AChoiceOfAPageOnItsWayAheadWaitsForItWithNoSecondRequest) {
  board_.Hold("usdjpy");
  auto window = Open(false);
  ASSERT_TRUE(WaitFor([this] { return board_.waiting("usdjpy") == 1; }));
  PressOnLine(window->list("List5"), 0);
  EXPECT_TRUE(window->fetching());
  QTest::qWait(100);
  board_.Release();
  ASSERT_TRUE(test::WaitUntilIdle(*window));
  EXPECT_EQ(window->lines("List2"), Rows(19, 10));
  EXPECT_EQ(board_.requests("usdjpy"), 1);
  EXPECT_TRUE(window->messages.isEmpty());
}

// Whether the fetch ahead failed before the choice or while the choice waited for it, the
// choice asks again; only its own failure gives the box.
TEST_F(PagesAheadTest, AFailedFetchAheadIsFetchedAgainByTheChoice) {
  struct Case {
    const char* name;
    bool failsAgain;  // the choice's own request fails too
    bool whileChosen;
  };
  for (const Case c :
       {Case{"before, then answered", false, false}, Case{"before, and again", true, false},
        Case{"while chosen, then answered", false, true},
        Case{"while chosen, and again", true, true}}) {
    SCOPED_TRACE(c.name);
    CountingBoard board;
    board.SetPage("usdjpy", test::ListPage(19, 10));
    board.AnswerStatus("usdjpy", 500, c.failsAgain ? 2 : 1);
    if (c.whileChosen) board.Hold("usdjpy");
    auto window = std::make_unique<TestWindow>(
        WindowSettings{board.BaseUrl(), FetchLimits{}, folder_.Write("ExchList.dat", kTopics)});
    window->LoadExchList();
    window->show();
    if (c.whileChosen) {
      ASSERT_TRUE(WaitFor([&board] { return board.waiting("usdjpy") == 1; }));
      PressOnLine(window->list("List5"), 0);
      board.Release();
    } else {
      ASSERT_TRUE(test::WaitUntilNothingAhead(*window));
      EXPECT_TRUE(window->messages.isEmpty()) << "a fetch ahead gave the box";
      PressOnLine(window->list("List5"), 0);
    }
    ASSERT_TRUE(test::WaitUntilIdle(*window));
    EXPECT_EQ(board.requests("usdjpy"), 2);
    if (c.failsAgain) {
      EXPECT_EQ(window->messages, QStringList{kFetchFailed});
      EXPECT_TRUE(window->lines("List2").isEmpty());
    } else {
      EXPECT_TRUE(window->messages.isEmpty());
      EXPECT_EQ(window->lines("List2"), Rows(19, 10));
    }
  }
}

// Over HTTP/1.1 the fetches ahead go one at a time, and leave a connection idle for the next
// choice: a row not fetched ahead, chosen while the board holds a fetch ahead unanswered, is
// answered at once on a connection kept from before, the first time as any other.
TEST_F(PagesAheadTest, AChoiceNeverWaitsBehindFetchesAhead) {
  auto window = Open();
  ClickLine(window->list("List5"), 0);
  ASSERT_TRUE(test::WaitUntilNothingAhead(*window));  // the newest message
  const std::size_t connections = board_.connections();
  EXPECT_EQ(connections, 2u) << "the connection of the choices and of the fetches ahead";
  board_.Hold(Message("usdjpy", 14));
  board_.Hold(Message("usdjpy", 16));
  ClickLine(window->list("List2"), 4);  // 15
  ASSERT_TRUE(WaitFor([this] { return board_.waiting(Message("usdjpy", 14)) == 1; }));
  ASSERT_TRUE(window->fetchingAhead());
  ClickLine(window->list("List2"), 8);  // 11
  EXPECT_EQ(window->lines("List4"), Body(11));
  EXPECT_EQ(board_.waiting(Message("usdjpy", 14)), 1) << "the choice waited for a fetch ahead";
  EXPECT_EQ(board_.requests(Message("usdjpy", 16)), 0) << "two fetches ahead at once";
  EXPECT_EQ(board_.requests(Message("usdjpy", 11)), 1);
  EXPECT_EQ(board_.connections(), connections) << "the choice opened a connection of its own";
  EXPECT_TRUE(window->messages.isEmpty());
  board_.Release();
}

// At most two ahead at once, and at most two per choice besides its own request.
TEST_F(PagesAheadTest, EachChoiceAsksAtMostTwoPagesAhead) {
  auto window = Open();
  int before = board_.requests();
  ClickLine(window->list("List5"), 1);
  ASSERT_TRUE(test::WaitUntilNothingAhead(*window));
  EXPECT_EQ(board_.requests() - before, 2) << "the list and its newest message";
  for (const int row : {5, 6, 2}) {
    before = board_.requests();
    ClickLine(window->list("List2"), row);
    ASSERT_TRUE(test::WaitUntilNothingAhead(*window));
    EXPECT_LE(board_.requests() - before, 3) << row;
  }
  EXPECT_TRUE(window->messages.isEmpty());
}

// A list is kept only for a choice still to come: the one a choice fetched has been shown.
TEST_F(PagesAheadTest, AListFetchedForAChoiceIsAskedAgainByTheNextChoice) {
  auto window = Open();
  for (const int topic : {1, 0, 1}) {
    ClickLine(window->list("List5"), topic);
    ASSERT_TRUE(test::WaitUntilNothingAhead(*window));
  }
  EXPECT_EQ(window->lines("List2"), Rows(19, 10));
  EXPECT_EQ(board_.requests("eurjpy"), 2);
  EXPECT_TRUE(window->messages.isEmpty());
}

// The reader waits for a row fetched ahead, moves on before it comes, and comes back to it.
TEST_F(PagesAheadTest, APageOnItsWayAheadThatTheChoiceLeftIsStillKept) {
  auto window = Open();
  ClickLine(window->list("List5"), 0);
  ASSERT_TRUE(test::WaitUntilNothingAhead(*window));  // the newest message
  board_.Hold(Message("usdjpy", 18));
  QListWidget* rows = window->list("List2");
  ClickLine(rows, 0);  // kept; 18 below it is fetched ahead
  ASSERT_TRUE(WaitFor([this] { return board_.waiting(Message("usdjpy", 18)) == 1; }));
  PressOnLine(rows, 1);
  ASSERT_TRUE(window->fetching());
  ClickLine(rows, 3);
  EXPECT_EQ(window->lines("List4"), Body(16));
  board_.Release();
  ASSERT_TRUE(test::WaitUntilNothingAhead(*window));

  PressOnLine(rows, 1);
  EXPECT_FALSE(window->fetching()) << "the page fetched ahead was not kept";
  EXPECT_EQ(window->lines("List4"), Body(18));
  EXPECT_EQ(board_.requests(Message("usdjpy", 18)), 1);
  EXPECT_TRUE(window->messages.isEmpty());
}

// F5 asks for the topic anew, not for the answer the board is still holding back.
TEST_F(PagesAheadTest, F5WhileTheBoardHoldsTheListAsksTheBoardAgain) {
  board_.Hold("usdjpy");
  auto window = Open(false);
  // F5 reaches the window it is pressed in only when that window is the active one.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ASSERT_TRUE(WaitFor([this] { return board_.waiting("usdjpy") == 1; }));
  PressOnLine(window->list("List5"), 0);
  QTest::keyClick(window->list("List2"), Qt::Key_F5);
  EXPECT_TRUE(WaitFor([this] { return board_.requests("usdjpy") == 2; }));
  board_.Release();
  ASSERT_TRUE(test::WaitUntilIdle(*window));
  EXPECT_EQ(window->lines("List2"), Rows(19, 10));
  EXPECT_TRUE(window->messages.isEmpty());
}

}  // namespace
}  // namespace tovrik
