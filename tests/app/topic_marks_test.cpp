// The reader's marks on List2 across two windows on one store: the rows of messages opened are
// marked read, those posted since the last visit new, on the newest rows, the older rows
// appended and the rows a refresh inserts; the rows' text stays as it was. A store that does
// not open is named in the log and the viewer reads on without marks.

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <chrono>
#include <functional>
#include <map>

#include "app/row_mark.h"
#include "tests/support/growing_board.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;
using test::ClickLine;
using test::GrowingBoard;
using test::Rows;

// Each row's mark, as the delegate draws it, with the description assistive technology reads.
std::map<int, QString> Marks(QListWidget* rows) {
  std::map<int, QString> marks;
  for (int row = 0; row < rows->count(); ++row) {
    const RowMark mark = RowMarkOf(rows->model()->index(row, 0));
    const QString description = rows->item(row)->data(Qt::AccessibleDescriptionRole).toString();
    if (mark == RowMark::kNone) {
      EXPECT_TRUE(description.isEmpty()) << row;
      continue;
    }
    marks[row] = description;
    EXPECT_EQ(description, mark == RowMark::kNew ? QStringLiteral("新着") : QStringLiteral("既読"))
        << row;
  }
  return marks;
}

const QString kNew = QStringLiteral("新着");
const QString kRead = QStringLiteral("既読");

class TopicMarksTest : public testing::Test {
 protected:
  std::unique_ptr<test::TestWindow> Open(const std::filesystem::path& marks,
                                         std::chrono::milliseconds refresh = 1h) {
    return test::OpenWindow(WindowSettings{board_.BaseUrl(), FetchLimits{},
                                           folder_.Write("ExchList.dat", "1,ドル円,usdjpy\r\n"),
                                           refresh, marks});
  }

  static bool WaitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, static_cast<int>(test::kIdleWait.count()));
  }

  // Down to the rows `oldest` begins with.
  static void ReachOlderRows(QListWidget* rows, int count) {
    rows->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    ASSERT_TRUE(WaitFor([rows, count] { return rows->count() == count; }));
  }

  std::filesystem::path StoreFile() const { return folder_.path() / "state" / "marks.sqlite"; }

  GrowingBoard board_{{{"usdjpy", 100}}};
  test::TempFolder folder_;
};

TEST_F(TopicMarksTest, ReadRowsAndPostsSinceAreMarkedWhenTheWindowOpensAgain) {
  {
    auto window = Open(StoreFile());
    ClickLine(window->list("List5"), 0);
    QListWidget* rows = window->list("List2");
    EXPECT_TRUE(Marks(rows).empty()) << "the first visit marked rows";
    ClickLine(rows, 2);  // message 98
    EXPECT_EQ(Marks(rows), (std::map<int, QString>{{2, kRead}}));
    ReachOlderRows(rows, 80);
    ClickLine(rows, 50);  // message 50, on the older rows
    EXPECT_EQ(Marks(rows), (std::map<int, QString>{{2, kRead}, {50, kRead}}));
  }
  board_.Post("usdjpy", 3);

  auto window = Open(StoreFile());
  ClickLine(window->list("List5"), 0);
  QListWidget* rows = window->list("List2");
  EXPECT_EQ(window->lines("List2"), Rows(103, 64));
  EXPECT_EQ(Marks(rows), (std::map<int, QString>{{0, kNew}, {1, kNew}, {2, kNew}, {5, kRead}}));
  ReachOlderRows(rows, 80);
  EXPECT_EQ(window->lines("List2"), Rows(103, 24));
  EXPECT_EQ(Marks(rows),
            (std::map<int, QString>{{0, kNew}, {1, kNew}, {2, kNew}, {5, kRead}, {53, kRead}}));
}

TEST_F(TopicMarksTest, RowsARefreshInsertsAreMarkedNew) {
  auto window = Open(StoreFile(), 100ms);
  ClickLine(window->list("List5"), 0);
  QListWidget* rows = window->list("List2");
  ClickLine(rows, 1);
  board_.Post("usdjpy", 2);
  ASSERT_TRUE(WaitFor([rows] { return rows->count() == 42; }));
  EXPECT_EQ(window->lines("List2"), Rows(102, 61));
  EXPECT_EQ(Marks(rows), (std::map<int, QString>{{0, kNew}, {1, kNew}, {3, kRead}}));
}

TEST_F(TopicMarksTest, AStoreThatDoesNotOpenIsLoggedAndLeavesTheRowsUnmarked) {
  // A file where the store's folder would be: neither the folder nor the store can be made.
  const std::filesystem::path blocked = folder_.Write("state", "not a folder");
  const test::LogCapture log;
  auto window = Open(blocked / "marks.sqlite");
  ClickLine(window->list("List5"), 0);
  QListWidget* rows = window->list("List2");
  ClickLine(rows, 2);
  EXPECT_EQ(window->lines("List2"), Rows(100, 61));
  EXPECT_FALSE(window->lines("List4").isEmpty());
  EXPECT_TRUE(Marks(rows).empty());
  EXPECT_TRUE(window->messages.isEmpty());
  ASSERT_EQ(test::LogCapture::Lines().size(), 1)
      << test::LogCapture::Lines().join("\n").toStdString();
  EXPECT_TRUE(test::LogCapture::Lines()[0].contains(QString::fromStdString(blocked.string())))
      << test::LogCapture::Lines()[0].toStdString();
}

}  // namespace
}  // namespace tovrik
