// What the window paints, not what its lists hold: after every way a fetch can end the window
// still paints, and the list that got lines has painted them.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QTest>
#include <chrono>
#include <optional>

#include "tests/app/late_board.h"
#include "tests/app/on_screen.h"
#include "tests/app/text_pixels.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

using std::chrono::milliseconds;
using test::OnScreen;
using test::TempFolder;
using test::TestWindow;
using test::TextPixels;

using test::kFetchFailed;
// The third topic is not on the sample board: its list page is a 404.
const std::string kTopics = "1,ドル円,usdjpy\r\n2,ユーロ円,eurjpy\r\n3,名前,nosuch\r\n";
// Later than a frame of any screen.
constexpr milliseconds kLate{100};

// Counts the paint events one widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints() const { return paints_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints_;
    return false;
  }

 private:
  int paints_ = 0;
};

// Whether a list's viewport has been painted since lines last arrived in it.
class LinesPaintWatch {
 public:
  explicit LinesPaintWatch(QListWidget* list) : paints_(list->viewport()) {
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, &paints_,
                     [this] { paintsAtLines_ = paints_.paints(); });
  }

  // Runs the event loop until the lines are painted; false when that never happens.
  bool WaitUntilPainted() const {
    return QTest::qWaitFor(
        [this] { return paintsAtLines_ >= 0 && paints_.paints() > paintsAtLines_; },
        static_cast<int>(test::kIdleWait.count()));
  }

 private:
  PaintCounter paints_;
  int paintsAtLines_ = -1;
};

// True when the window has its painting on and an update of it really paints.
bool WindowPaints(QWidget* window) {
  const PaintCounter paints(window);
  window->update();
  return window->updatesEnabled() && QTest::qWaitFor([&paints] { return paints.paints() > 0; },
                                                     static_cast<int>(test::kIdleWait.count()));
}

void ClickWithoutWaiting(QListWidget* list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(row)).center());
}

class PaintingTest : public testing::Test {
 protected:
  // The window on the sample board, every answer of which comes `delay` late.
  std::unique_ptr<TestWindow> Open(milliseconds delay) {
    server_.emplace(PageCharset::Utf8, delay);
    auto window = test::OpenWindow(
        WindowSettings{server_->BaseUrl(), FetchLimits{}, folder_.Write("ExchList.dat", kTopics)});
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
  }

  TempFolder folder_;
  std::optional<test::LateBoard> server_;
};

enum class Choice { Topic, Message };

struct PaintCase {
  const char* name;
  milliseconds delay;
  Choice choice;
};

void PrintTo(const PaintCase& paintCase, std::ostream* out) { *out << paintCase.name; }

class ChoicePaintTest : public PaintingTest, public testing::WithParamInterface<PaintCase> {};

TEST_P(ChoicePaintTest, TheLinesThatArriveArePaintedAndTheWindowGoesOnPainting) {
  const PaintCase& c = GetParam();
  auto window = Open(c.delay);
  if (c.choice == Choice::Message) test::ClickLine(window->list("List5"), 0);
  QListWidget* chooser = window->list(c.choice == Choice::Topic ? "List5" : "List2");
  QListWidget* shown = window->list(c.choice == Choice::Topic ? "List2" : "List4");
  const LinesPaintWatch watch(shown);

  test::ClickLine(chooser, 0);
  ASSERT_GT(shown->count(), 0);
  EXPECT_TRUE(window->messages.isEmpty());
  EXPECT_TRUE(watch.WaitUntilPainted()) << "the lines that arrived were never painted";
  EXPECT_GT(TextPixels(OnScreen(shown->viewport())), 0) << "the screen shows no text there";
  EXPECT_TRUE(WindowPaints(window.get()));
}

INSTANTIATE_TEST_SUITE_P(
    AtOnceAndLate, ChoicePaintTest,
    testing::Values(PaintCase{"TopicAtOnce", milliseconds(0), Choice::Topic},
                    PaintCase{"TopicLate", kLate, Choice::Topic},
                    PaintCase{"MessageAtOnce", milliseconds(0), Choice::Message},
                    PaintCase{"MessageLate", kLate, Choice::Message}),
    [](const testing::TestParamInfo<PaintCase>& info) { return std::string(info.param.name); });

TEST_F(PaintingTest, AFailureLeavesTheWindowPainting) {
  auto window = Open(kLate);
  test::ClickLine(window->list("List5"), 2);
  EXPECT_EQ(window->messages, QStringList{kFetchFailed});
  EXPECT_TRUE(WindowPaints(window.get()));
}

TEST_F(PaintingTest, ANewerChoiceIsPaintedInPlaceOfTheOneItDropped) {
  auto window = Open(kLate);
  QListWidget* rows = window->list("List2");
  const LinesPaintWatch watch(rows);
  ClickWithoutWaiting(window->list("List5"), 0);
  ASSERT_TRUE(window->fetching());
  test::ClickLine(window->list("List5"), 1);
  EXPECT_EQ(window->curTid(), u"eurjpy");
  ASSERT_GT(rows->count(), 0);
  EXPECT_TRUE(watch.WaitUntilPainted()) << "the newer choice's rows were never painted";
  EXPECT_GT(TextPixels(OnScreen(rows->viewport())), 0);
  EXPECT_TRUE(WindowPaints(window.get()));
}

TEST_F(PaintingTest, EndWhileAPageIsOnItsWayLeavesTheWindowPainting) {
  auto window = Open(kLate);
  ClickWithoutWaiting(window->list("List5"), 0);
  ASSERT_TRUE(window->fetching());
  QTest::mouseClick(window->button(), Qt::LeftButton);
  EXPECT_EQ(window->ends, 1);
  EXPECT_TRUE(WindowPaints(window.get()));
  EXPECT_TRUE(test::WaitUntilIdle(*window));
}

}  // namespace
}  // namespace tovrik
