// The open topic refreshing itself at a short interval against a board that grows between two
// answers: new rows come in above without moving the highlight, List4 or the rows on the
// screen; none is skipped when more came than a page holds; a 304 changes nothing; a failure
// is silent and tried again; a choice never waits behind a refresh.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>

#include "tests/support/growing_board.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;
using test::ClickLine;
using test::GrowingBoard;
using test::Rows;
using Validation = GrowingBoard::Validation;

class TopicRefreshTest : public testing::Test {
 protected:
  // Shown with the topic's 40 newest rows, 60 down to 21.
  std::unique_ptr<test::TestWindow> OpenOnTheTopic() {
    auto window = test::OpenWindow(
        WindowSettings{board_.BaseUrl(), FetchLimits{},
                       folder_.Write("ExchList.dat", "1,ドル円,usdjpy\r\n"), 100ms});
    ClickLine(window->list("List5"), 0);
    EXPECT_EQ(window->lines("List2"), Rows(60, 21));
    return window;
  }

  static bool WaitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, static_cast<int>(test::kIdleWait.count()));
  }

  GrowingBoard board_{{{"usdjpy", 60}}};
  test::TempFolder folder_;
};

struct InsertCase {
  const char* name;
  Validation validation;
  int chosenRow;
  bool scrolled;
};

void PrintTo(const InsertCase& insertCase, std::ostream* out) { *out << insertCase.name; }

class RowsInsertedTest : public TopicRefreshTest, public testing::WithParamInterface<InsertCase> {};

TEST_P(RowsInsertedTest, NewRowsComeInAboveAndWhatTheReaderSeesStaysPut) {
  board_.Validate(GetParam().validation);
  auto window = OpenOnTheTopic();
  QListWidget* rows = window->list("List2");
  if (GetParam().scrolled) rows->scrollToItem(rows->item(GetParam().chosenRow));
  ClickLine(rows, GetParam().chosenRow);
  const QStringList body = window->lines("List4");
  ASSERT_FALSE(body.isEmpty());
  const QString chosen = rows->currentItem()->text();
  const int chosenTop = rows->visualItemRect(rows->currentItem()).top();
  const QString topShown = rows->itemAt(0, 0)->text();

  board_.Post("usdjpy", 5);
  ASSERT_TRUE(WaitFor([rows] { return rows->count() == 45; }));
  EXPECT_EQ(window->lines("List2"), Rows(65, 21));
  ASSERT_NE(rows->currentItem(), nullptr);
  EXPECT_EQ(rows->currentItem()->text(), chosen);
  EXPECT_TRUE(rows->currentItem()->isSelected());
  EXPECT_EQ(rows->visualItemRect(rows->currentItem()).top(), chosenTop)
      << "the highlighted row moved on the screen";
  EXPECT_EQ(rows->itemAt(0, 0)->text(), topShown);
  EXPECT_EQ(window->lines("List4"), body);
  EXPECT_TRUE(window->messages.isEmpty());

  // The older rows still follow on from the lowest shown.
  rows->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  ASSERT_TRUE(WaitFor([rows] { return rows->count() == 65; }));
  EXPECT_EQ(window->lines("List2"), Rows(65, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Views, RowsInsertedTest,
    testing::Values(InsertCase{"AtTheTopByTag", Validation::ETag, 1, false},
                    InsertCase{"ScrolledByDate", Validation::LastModified, 25, true},
                    InsertCase{"ScrolledWithoutValidators", Validation::None, 30, true}),
    [](const testing::TestParamInfo<InsertCase>& info) { return std::string(info.param.name); });

TEST_F(TopicRefreshTest, MoreNewRowsThanAPageHoldsAreAllInserted) {
  board_.Validate(Validation::ETag);
  auto window = OpenOnTheTopic();
  board_.Post("usdjpy", 85);
  QListWidget* rows = window->list("List2");
  ASSERT_TRUE(WaitFor([rows] { return rows->count() > 40; }));
  EXPECT_EQ(window->lines("List2"), Rows(145, 21));
  EXPECT_TRUE(window->messages.isEmpty());
}

TEST_F(TopicRefreshTest, A304LeavesTheListsAsTheyWere) {
  board_.Validate(Validation::ETag);
  auto window = OpenOnTheTopic();
  ClickLine(window->list("List2"), 3);
  const QStringList body = window->lines("List4");
  ASSERT_TRUE(WaitFor([this] { return board_.newestAsked().size() >= 3; }));
  for (std::size_t asked = 1; asked < board_.newestAsked().size(); ++asked) {
    EXPECT_FALSE(board_.newestAsked()[asked].ifNoneMatch.empty()) << asked;
    EXPECT_EQ(board_.newestAsked()[asked].status, 304) << asked;
  }
  EXPECT_EQ(window->lines("List2"), Rows(60, 21));
  EXPECT_EQ(window->list("List2")->currentRow(), 3);
  EXPECT_EQ(window->lines("List4"), body);
}

TEST_F(TopicRefreshTest, AFailedRefreshShowsNoBoxAndIsTriedAgain) {
  auto window = OpenOnTheTopic();
  board_.FailNewestPages(2);
  board_.Post("usdjpy", 3);
  QListWidget* rows = window->list("List2");
  ASSERT_TRUE(WaitFor([rows] { return rows->count() == 43; }));
  EXPECT_EQ(window->lines("List2"), Rows(63, 21));
  EXPECT_TRUE(window->messages.isEmpty()) << window->details.join("\n").toStdString();
  // A refresh may have found nothing new before the failures began.
  std::vector<int> statuses;
  for (const auto& asked : board_.newestAsked()) statuses.push_back(asked.status);
  const auto failed = std::find(statuses.begin(), statuses.end(), 500);
  ASSERT_GE(statuses.end() - failed, 3);
  EXPECT_EQ(std::vector<int>(failed, failed + 3), (std::vector<int>{500, 500, 200}));
}

// The board holds the refresh: the reader's choices go on, with no wait cursor for it, and no
// second refresh is asked while the first is on its way.
TEST_F(TopicRefreshTest, AChoiceNeverWaitsBehindARefresh) {
  auto window = OpenOnTheTopic();
  board_.HoldNewestPages();
  ASSERT_TRUE(WaitFor([this] { return board_.newestHeld() == 1; }));
  const std::size_t asked = board_.newestAsked().size();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  ClickLine(window->list("List2"), 4);
  EXPECT_FALSE(window->lines("List4").isEmpty());
  ClickLine(window->list("List2"), 6);
  EXPECT_FALSE(window->lines("List4").isEmpty());
  EXPECT_EQ(board_.newestHeld(), 1);
  EXPECT_EQ(board_.newestAsked().size(), asked);
  board_.Post("usdjpy", 1);
  board_.ReleaseNewestPages();
  ASSERT_TRUE(WaitFor([window = window.get()] { return window->list("List2")->count() == 41; }));
  EXPECT_EQ(window->list("List2")->currentItem()->text(), test::Row(54));
}

// Counts the firings of the refresh's timer while it lives.
class RefreshTicks : public QObject {
 public:
  RefreshTicks() { QCoreApplication::instance()->installEventFilter(this); }
  ~RefreshTicks() override { QCoreApplication::instance()->removeEventFilter(this); }
  RefreshTicks(const RefreshTicks&) = delete;
  RefreshTicks& operator=(const RefreshTicks&) = delete;

  int fired = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Timer && watched->objectName() == QStringLiteral("topicRefresh")) {
      ++fired;
    }
    return false;
  }
};

TEST_F(TopicRefreshTest, AMinimisedWindowAsksNothingUntilItIsShownAgain) {
  auto window = OpenOnTheTopic();
  const RefreshTicks ticks;
  window->showMinimized();
  ASSERT_TRUE(window->isMinimized());
  // A refresh asked before has reached the board by the next firing.
  ASSERT_TRUE(WaitFor([&ticks] { return ticks.fired >= 1; }));
  const std::size_t asked = board_.newestAsked().size();
  board_.Post("usdjpy", 2);
  ASSERT_TRUE(WaitFor([&ticks] { return ticks.fired >= 4; }));
  EXPECT_EQ(board_.newestAsked().size(), asked);
  EXPECT_EQ(window->list("List2")->count(), 40);

  window->showNormal();
  ASSERT_TRUE(WaitFor([window = window.get()] { return window->list("List2")->count() == 42; }));
  EXPECT_EQ(window->lines("List2"), Rows(62, 21));
}

}  // namespace
}  // namespace tovrik
