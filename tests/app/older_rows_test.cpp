// Reading a topic down to its first message: the older rows fetched as the reader reaches the
// end of List2, and F5 for the chosen topic's list anew.

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "tests/app/on_screen.h"
#include "tests/app/text_pixels.h"
#include "tests/support/growing_board.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

using test::ClickLine;
using test::GrowingBoard;
using test::kFetchFailed;
using test::OnScreen;
using test::PressKey;
using test::Rows;
using test::TempFolder;
using test::TestWindow;
using test::TextPixels;

const std::string kTopics = "1,ドル円,usdjpy\r\n2,ユーロ円,eurjpy\r\n";

// How the reader moves on down the list.
enum class Way { Down, PageDown, End, Wheel, ScrollBar };

bool ByKey(Way way) { return way == Way::Down || way == Way::PageDown || way == Way::End; }

void Wheel(QListWidget* list) {
  const QPointF at = list->viewport()->rect().center();
  QWheelEvent event(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(list->viewport(), &event);
}

// One move on down, and the wait for what it fetches.
void MoveOn(QListWidget* list, Way way) {
  // As a reader's hand would, after the list has laid out the rows that came last.
  QCoreApplication::processEvents();
  switch (way) {
    case Way::Down:
      return PressKey(list, Qt::Key_Down);
    case Way::PageDown:
      return PressKey(list, Qt::Key_PageDown);
    case Way::End:
      return PressKey(list, Qt::Key_End);
    case Way::Wheel:
      Wheel(list);
      break;
    case Way::ScrollBar:
      list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
      break;
  }
  EXPECT_TRUE(test::WaitUntilIdle(*qobject_cast<MainWindow*>(list->window())));
}

bool AtTheEnd(QListWidget* list, Way way) {
  const QScrollBar* bar = list->verticalScrollBar();
  if (ByKey(way)) return list->currentRow() == list->count() - 1;
  return bar->value() == bar->maximum();
}

class OlderRowsTest : public testing::Test {
 protected:
  std::unique_ptr<TestWindow> Open() {
    auto window = test::OpenWindow(
        WindowSettings{board_.BaseUrl(), FetchLimits{}, folder_.Write("ExchList.dat", kTopics)});
    // F5 reaches the window it is pressed in only when that window is the active one.
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return window;
  }

  // On the first topic's newest rows, List2 focused for the keys, as a reader starts down it.
  std::unique_ptr<TestWindow> OpenFirstTopic() {
    auto window = Open();
    ClickLine(window->list("List5"), 0);
    window->list("List2")->setFocus();
    return window;
  }

  GrowingBoard board_{{{"usdjpy", 130}, {"eurjpy", 50}}};
  TempFolder folder_;
};

class OlderRowsWayTest : public OlderRowsTest, public testing::WithParamInterface<Way> {};

TEST_P(OlderRowsWayTest, TheEndBringsTheNextFortyUntilTheFirstMessage) {
  auto window = OpenFirstTopic();
  QListWidget* rows = window->list("List2");
  ASSERT_EQ(window->lines("List2"), Rows(130, 91));

  std::vector<int> counts = {rows->count()};
  for (int move = 0; move < 500 && !(rows->count() == 130 && AtTheEnd(rows, GetParam())); ++move) {
    MoveOn(rows, GetParam());
    if (rows->count() != counts.back()) counts.push_back(rows->count());
  }
  // At the first message, moving on asks for nothing more.
  for (int move = 0; move < 3; ++move) MoveOn(rows, GetParam());

  EXPECT_EQ(counts, (std::vector<int>{40, 80, 120, 130}));
  EXPECT_EQ(window->lines("List2"), Rows(130, 1));
  EXPECT_EQ(board_.firstsAsked("usdjpy"), (std::vector<int32_t>{1, 41, 81, 121}));
  EXPECT_TRUE(window->messages.isEmpty());
  if (ByKey(GetParam())) {
    EXPECT_EQ(rows->currentRow(), 129);
  } else {
    EXPECT_TRUE(rows->selectedItems().isEmpty()) << "scrolling chose a row";
  }
}

std::string WayName(const testing::TestParamInfo<Way>& info) {
  constexpr const char* kNames[] = {"Down", "PageDown", "End", "Wheel", "ScrollBar"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(KeysAndScrolling, OlderRowsWayTest,
                         testing::Values(Way::Down, Way::PageDown, Way::End, Way::Wheel,
                                         Way::ScrollBar),
                         WayName);

TEST_F(OlderRowsTest, WhileTheyLoadRowsHighlightAndScrollStayAndAMessageIsServed) {
  auto window = OpenFirstTopic();
  QListWidget* rows = window->list("List2");
  board_.HoldOlderPages();
  QTest::keyClick(rows, Qt::Key_End);
  ASSERT_TRUE(window->fetching());
  const int scrolled = rows->verticalScrollBar()->value();

  // The message choice goes beside the older page, and neither drops the other.
  test::PressOnLine(rows, 38);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->lines("List4").isEmpty(); },
                              static_cast<int>(test::kIdleWait.count())));
  EXPECT_TRUE(window->fetching());
  EXPECT_EQ(window->lines("List2"), Rows(130, 91));

  board_.ReleaseOlderPages();
  ASSERT_TRUE(test::WaitUntilIdle(*window));
  EXPECT_EQ(window->lines("List2"), Rows(130, 51));
  EXPECT_EQ(rows->currentRow(), 38);
  EXPECT_EQ(rows->verticalScrollBar()->value(), scrolled);
  EXPECT_EQ(window->lines("List4").first(), QStringLiteral("本文の一行目です"));
  EXPECT_TRUE(window->messages.isEmpty());
}

TEST_F(OlderRowsTest, NearTheEndTheOlderRowsAreAskedAheadAndTheEndShowsThemWithNoRequest) {
  auto window = OpenFirstTopic();
  QListWidget* rows = window->list("List2");
  ClickLine(rows, 33);
  ASSERT_TRUE(test::WaitUntilNothingAhead(*window));
  EXPECT_EQ(board_.firstsAsked("usdjpy"), (std::vector<int32_t>{1}));

  PressKey(rows, Qt::Key_Down);  // five rows from the end
  ASSERT_TRUE(test::WaitUntilNothingAhead(*window));
  EXPECT_EQ(board_.firstsAsked("usdjpy"), (std::vector<int32_t>{1, 41}));
  EXPECT_EQ(rows->count(), 40) << "rows came before the end was reached";

  PressKey(rows, Qt::Key_End);
  EXPECT_EQ(window->lines("List2"), Rows(130, 51));
  EXPECT_EQ(board_.firstsAsked("usdjpy"), (std::vector<int32_t>{1, 41}));
  EXPECT_TRUE(window->messages.isEmpty());
}

TEST_F(OlderRowsTest, AFailedOlderPageKeepsTheRowsAndTheEndAsksAgain) {
  auto window = OpenFirstTopic();
  QListWidget* rows = window->list("List2");
  board_.FailOlderPages(1);
  PressKey(rows, Qt::Key_End);
  ASSERT_EQ(window->messages, QStringList{kFetchFailed});
  EXPECT_TRUE(window->details.first().contains(QStringLiteral("first=41")))
      << window->details.first().toStdString();
  EXPECT_EQ(window->lines("List2"), Rows(130, 91));
  EXPECT_EQ(rows->currentRow(), 39);

  // Already on the last row: pushing on is reaching the end again.
  PressKey(rows, Qt::Key_Down);
  EXPECT_EQ(window->lines("List2"), Rows(130, 51));
  EXPECT_EQ(window->messages.size(), 1);
  EXPECT_EQ(board_.firstsAsked("usdjpy"), (std::vector<int32_t>{1, 41, 41}));
}

TEST_F(OlderRowsTest, ATopicChoiceDropsTheOlderPageOnItsWay) {
  auto window = OpenFirstTopic();
  QListWidget* rows = window->list("List2");
  board_.HoldOlderPages();
  QTest::keyClick(rows, Qt::Key_End);
  ASSERT_TRUE(window->fetching());
  // Held by the board, not dropped before it was sent.
  ASSERT_TRUE(QTest::qWaitFor([this] { return board_.firstsAsked("usdjpy").size() == 2; },
                              static_cast<int>(test::kIdleWait.count())));

  ClickLine(window->list("List5"), 1);
  EXPECT_EQ(window->lines("List2"), Rows(50, 11));
  board_.ReleaseOlderPages();
  EXPECT_FALSE(window->fetching());

  // The end now asks for the new topic's older rows alone.
  rows->setFocus();
  PressKey(rows, Qt::Key_End);
  EXPECT_EQ(window->lines("List2"), Rows(50, 1));
  EXPECT_EQ(board_.firstsAsked("usdjpy"), (std::vector<int32_t>{1, 41}));
  EXPECT_EQ(board_.firstsAsked("eurjpy"), (std::vector<int32_t>{1, 41}));
  EXPECT_TRUE(window->messages.isEmpty());
}

class PostedMeanwhileTest : public OlderRowsTest, public testing::WithParamInterface<int> {};

TEST_P(PostedMeanwhileTest, NoRowAppearsTwice) {
  auto window = OpenFirstTopic();
  board_.Post("usdjpy", GetParam());
  QListWidget* rows = window->list("List2");
  for (int move = 0; move < 10 && rows->count() < 130; ++move) PressKey(rows, Qt::Key_End);
  EXPECT_EQ(window->lines("List2"), Rows(130, 1));
  EXPECT_TRUE(window->messages.isEmpty());
}

// A few, and more than a page: the first older page then holds shown rows alone.
INSTANTIATE_TEST_SUITE_P(FewAndMany, PostedMeanwhileTest, testing::Values(5, 45));

TEST_F(OlderRowsTest, F5ChoosesTheChosenTopicAgain) {
  auto window = Open();
  QListWidget* rows = window->list("List2");
  QTest::keyClick(rows, Qt::Key_F5);
  EXPECT_FALSE(window->fetching());
  EXPECT_EQ(board_.requests(), 0) << "F5 with no topic chosen fetched";

  ClickLine(window->list("List5"), 0);
  ClickLine(rows, 0);
  ASSERT_FALSE(window->lines("List4").isEmpty());
  board_.Post("usdjpy", 3);
  // The key's own event handling may already bring the page from the board nearby, so the
  // emptying is seen by the list's reset.
  const QSignalSpy emptied(rows->model(), &QAbstractItemModel::modelReset);
  QTest::keyClick(rows, Qt::Key_F5);
  EXPECT_EQ(emptied.count(), 1);
  EXPECT_TRUE(window->lines("List4").isEmpty());
  ASSERT_TRUE(test::WaitUntilIdle(*window));
  EXPECT_EQ(window->lines("List2"), Rows(133, 94));
  EXPECT_TRUE(window->lines("List4").isEmpty());
  EXPECT_EQ(board_.firstsAsked("usdjpy"), (std::vector<int32_t>{1, 1}));
  EXPECT_TRUE(window->messages.isEmpty());
}

// Counts the paint events one widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }

  // Repaints the widget in the next frame and waits for it.
  bool Painted() {
    const int before = paints_;
    widget_->update();
    return QTest::qWaitFor([&] { return paints_ > before; },
                           static_cast<int>(test::kIdleWait.count()));
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints_;
    return false;
  }

 private:
  QWidget* widget_;
  int paints_ = 0;
};

TEST_F(OlderRowsTest, AppendedRowsArePaintedBelowRowsThatStayWhereTheyWere) {
  auto window = OpenFirstTopic();
  QListWidget* rows = window->list("List2");
  QScrollBar* bar = rows->verticalScrollBar();
  PaintCounter paints(rows->viewport());
  board_.HoldOlderPages();
  // As a reader's hand would, once the list has laid out its rows and so given the bar its range.
  QCoreApplication::processEvents();
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  ASSERT_TRUE(window->fetching());
  ASSERT_TRUE(paints.Painted());
  const QImage before = OnScreen(rows->viewport());
  const QRect lastRow = rows->visualItemRect(rows->item(39));
  const QRect shown(0, 0, before.width(), lastRow.bottom() + 1);
  const int scrolled = bar->value();

  board_.ReleaseOlderPages();
  ASSERT_TRUE(test::WaitUntilIdle(*window));
  ASSERT_EQ(rows->count(), 80);
  ASSERT_TRUE(paints.Painted());
  EXPECT_EQ(bar->value(), scrolled);
  EXPECT_EQ(OnScreen(rows->viewport()).copy(shown), before.copy(shown))
      << "the rows shown moved when older rows came";

  // One row further down, the first of the older rows is there on the screen.
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  ASSERT_TRUE(paints.Painted());
  const QRect firstOlder = rows->visualItemRect(rows->item(40));
  ASSERT_TRUE(rows->viewport()->rect().contains(firstOlder));
  EXPECT_GT(TextPixels(OnScreen(rows->viewport()), firstOlder), 0);
}

// Messages posted since the rows came fill the next older page with rows shown already: the
// one reach of the end goes on to the page after it.
TEST_F(OlderRowsTest, APageOfRowsShownAlreadyLeadsOnToTheNextAtOnce) {
  auto window = OpenFirstTopic();
  board_.Post("usdjpy", 45);
  PressKey(window->list("List2"), Qt::Key_End);
  EXPECT_EQ(window->lines("List2"), Rows(130, 56));
  EXPECT_EQ(board_.firstsAsked("usdjpy"), (std::vector<int32_t>{1, 41, 81}));
  EXPECT_TRUE(window->messages.isEmpty());
}

}  // namespace
}  // namespace tovrik
