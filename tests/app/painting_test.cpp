// What the window paints, not what its lists hold: after every way a fetch can end the window
// still paints, and the list that got lines has painted them.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAccessible>
#include <QTest>
#include <chrono>
#include <optional>

#include "app/row_mark.h"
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

// Pixels darker than `grey`: the lines' near black at 96, any text at all on the list's light
// orange (a grey level of 229) at 200.
int Ink(const QImage& image, QRect area, int grey) {
  area &= image.rect();
  int ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) ink += qGray(image.pixel(x, y)) < grey;
  }
  return ink;
}

// What assistive technology is told of the row whose text is `text`.
QString AccessibleDescription(QListWidget* list, const QString& text) {
  QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list);
  for (int i = 0; view && i < view->childCount(); ++i) {
    QAccessibleInterface* row = view->child(i);
    if (row && row->text(QAccessible::Name) == text) return row->text(QAccessible::Description);
  }
  return QStringLiteral("(no such row)");
}

struct RowOnScreen {
  int numberInk;  // near black, where the number stands
  int restInk;    // near black, in the rest of the row
  int anyInk;     // text of any shade in the whole row
  QString text;
  QString description;
};

RowOnScreen Paint(QListWidget* list, int row, RowMark mark) {
  const PaintCounter paints(list->viewport());
  SetRowMark(list->item(row), mark);
  EXPECT_TRUE(QTest::qWaitFor([&paints] { return paints.paints() > 0; },
                              static_cast<int>(test::kIdleWait.count())));
  const QImage screen = OnScreen(list->viewport());
  const QRect line = list->visualItemRect(list->item(row));
  const QString text = list->item(row)->text();
  QFont bold = list->font();
  bold.setBold(true);
  // Past the number in bold and its space, whichever way it is drawn.
  const int split =
      line.left() + 4 + QFontMetrics(bold).horizontalAdvance(text.section(u' ', 0, 0));
  const QRect number(line.topLeft(), QPoint(split, line.bottom()));
  const QRect rest(QPoint(split + 1, line.top()), line.bottomRight());
  return {TextPixels(screen, number), TextPixels(screen, rest), Ink(screen, line, 200), text,
          AccessibleDescription(list, text)};
}

TEST_F(PaintingTest, ARowIsDrawnAsItsMarkSaysAndKeepsItsText) {
  auto window = Open(milliseconds(0));
  QListWidget* rows = window->list("List2");
  test::ClickLine(window->list("List5"), 0);
  ASSERT_GT(rows->count(), 1);
  ASSERT_FALSE(rows->item(1)->isSelected());
  const QString text = rows->item(1)->text();

  const RowOnScreen plain = Paint(rows, 1, RowMark::kNone);
  const RowOnScreen fresh = Paint(rows, 1, RowMark::kNew);
  const RowOnScreen read = Paint(rows, 1, RowMark::kRead);
  const RowOnScreen plainAgain = Paint(rows, 1, RowMark::kNone);

  ASSERT_GT(plain.numberInk, 0);
  ASSERT_GT(plain.restInk, 0);
  EXPECT_GT(fresh.numberInk, plain.numberInk * 5 / 4) << "the new row's number is not bold";
  EXPECT_LT(fresh.restInk, plain.restInk * 5 / 4) << "more than the new row's number is bold";
  EXPECT_GT(fresh.restInk, plain.restInk * 3 / 4) << "the new row's text is not all there";
  EXPECT_LT(read.numberInk + read.restInk, (plain.numberInk + plain.restInk) / 10)
      << "the read row is as dark as the others";
  EXPECT_GT(read.anyInk, plain.anyInk / 2) << "the read row's text is not all there";
  EXPECT_EQ(plainAgain.numberInk, plain.numberInk);
  EXPECT_EQ(plainAgain.restInk, plain.restInk);

  for (const RowOnScreen* shown : {&plain, &fresh, &read, &plainAgain}) {
    EXPECT_EQ(shown->text, text);
  }
  EXPECT_EQ(plain.description, QString());
  EXPECT_EQ(fresh.description, QStringLiteral("新着"));
  EXPECT_EQ(read.description, QStringLiteral("既読"));
  EXPECT_EQ(plainAgain.description, QString());
}

// Pixels lighter than `grey`: the highlighted row's text, white on the highlight.
int Light(const QImage& image, QRect area, int grey) {
  area &= image.rect();
  int light = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) light += qGray(image.pixel(x, y)) > grey;
  }
  return light;
}

// The row just opened stays highlighted: its being read shows there too.
TEST_F(PaintingTest, AHighlightedRowShowsThatItIsRead) {
  auto window = Open(milliseconds(0));
  QListWidget* rows = window->list("List2");
  test::ClickLine(window->list("List5"), 0);
  ASSERT_GT(rows->count(), 1);
  rows->setCurrentRow(1);
  ASSERT_TRUE(rows->item(1)->isSelected());
  const auto lightText = [rows](RowMark mark) {
    const PaintCounter paints(rows->viewport());
    SetRowMark(rows->item(1), mark);
    EXPECT_TRUE(QTest::qWaitFor([&paints] { return paints.paints() > 0; },
                                static_cast<int>(test::kIdleWait.count())));
    return Light(OnScreen(rows->viewport()), rows->visualItemRect(rows->item(1)), 240);
  };
  const int plain = lightText(RowMark::kNone);
  const int read = lightText(RowMark::kRead);
  ASSERT_GT(plain, 0) << "no light text on the highlight";
  EXPECT_LT(read, plain / 10) << "the highlighted read row looks like any other";
}

}  // namespace
}  // namespace tovrik
