/*
 * Checks the window as it stands once opened, before any line is chosen: its geometry, colours,
 * fonts, focus order, the topics it lists and how it ends. Most tests hand the fixture the text of
 * a topic file, which it writes to a folder of its own before opening a window on it. They then
 * read the widgets by object name, and the messages and ends that TestWindow records. The last
 * test builds its window directly, so that the failing load can be caught.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QTest>

#include "tests/support/test_window.h"
#include "topics/topic_file.h"

namespace tovrik {
namespace {

using test::TempFolder;
using test::TestWindow;

class WindowTest : public testing::Test {
 protected:
  // Takes the file's contents, not its path. The folder belongs to the fixture and so outlives the
  // window a test holds.
  std::unique_ptr<TestWindow> Open(const std::string& topicFile) {
    return test::OpenWindow(WindowSettings{"http://127.0.0.1:9", FetchLimits{},
                                           folder_.Write("ExchList.dat", topicFile)});
  }

  TempFolder folder_;
};

TEST_F(WindowTest, OpensFixedWithItsControlsInPlace) {
  auto window = Open("1,ドル円,usdjpy\r\n");
  EXPECT_EQ(window->windowTitle(), QStringLiteral("為替掲示板"));
  EXPECT_EQ(window->geometry(), QRect(30, 102, 933, 565));
  // Equal minimum and maximum sizes are what keep the window from being resized.
  EXPECT_EQ(window->minimumSize(), QSize(933, 565));
  EXPECT_EQ(window->maximumSize(), QSize(933, 565));
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(window->windowIcon().isNull());
  EXPECT_EQ(window->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0x80));

  struct Control {
    const char* name;
    QString accessibleName;
    QRect place;
    QColor background;
    qreal points;
  };
  const Control lists[] = {
      {"List5", QStringLiteral("トピック一覧"), {8, 8, 353, 134}, {0xC0, 0xFF, 0xFF}, 9.75},
      {"List2", QStringLiteral("メッセージ一覧"), {368, 8, 553, 136}, {0xFF, 0xE0, 0xC0}, 9},
      {"List4", QStringLiteral("本文"), {8, 152, 913, 368}, {0xFF, 0xFF, 0xC0}, 9.75}};
  for (const auto& control : lists) {
    QListWidget* list = window->list(control.name);
    // Stops the test here, since the lines below use the pointer.
    ASSERT_NE(list, nullptr) << control.name;
    EXPECT_EQ(list->accessibleName(), control.accessibleName);
    EXPECT_EQ(list->geometry(), control.place) << control.name;
    EXPECT_EQ(list->palette().color(QPalette::Base), control.background) << control.name;
    // Exact comparison works because 9 and 9.75 both have exact binary values.
    EXPECT_EQ(list->font().pointSizeF(), control.points) << control.name;
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(list->isSortingEnabled());
    EXPECT_TRUE(list->selectedItems().isEmpty()) << control.name;
  }
  QPushButton* end = window->button();
  EXPECT_EQ(end->text(), QStringLiteral("End"));
  EXPECT_EQ(end->accessibleName(), QStringLiteral("End"));
  EXPECT_EQ(end->geometry(), QRect(8, 520, 65, 25));
  EXPECT_EQ(end->font().pointSizeF(), 9);
}

TEST_F(WindowTest, UsesTheProportionalJapaneseGothic) {
  auto window = Open("");
  // QFontInfo gives the font really matched, not the one asked for, so one of the three families
  // below must be installed.
  const QString family = QFontInfo(window->list("List5")->font()).family();
  EXPECT_TRUE(family == QStringLiteral("ＭＳ Ｐゴシック") ||
              family == QStringLiteral("IPAPGothic") || family == QStringLiteral("IPA Pゴシック"))
      << family.toStdString();
}

TEST_F(WindowTest, FocusStartsOnEndAndTabsThroughTheLists) {
  auto window = Open("1,ドル円,usdjpy\r\n");
  window->activateWindow();
  // focusWidget() is null until the application has an active window, so the wait has to come
  // before the first check.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  EXPECT_EQ(QApplication::focusWidget(), window->button());
  const char* order[] = {"List2", "List4", "List5"};
  for (const char* name : order) {
    // Each Tab goes to whatever has the focus now, so one wrong step also puts the following ones
    // out.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->list(name)) << name;
  }
}

TEST_F(WindowTest, ListsTheTopicsWithNothingElseShown) {
  auto window = Open("1,ドル円,usdjpy\r\n2,ユーロ円,eurjpy\r\n");
  EXPECT_EQ(window->lines("List5"), (QStringList{"1 ドル円", "2 ユーロ円"}));
  EXPECT_TRUE(window->lines("List2").isEmpty());
  EXPECT_TRUE(window->lines("List4").isEmpty());
  // Rows and columns count from 1: row 2, column 3 is the last field of the second line. With two
  // topics loaded, exchRow() stands at 3, one past the last row.
  EXPECT_EQ(window->exchTable().Cell(2, 3), u"eurjpy");
  EXPECT_EQ(window->exchRow(), 3);
  EXPECT_TRUE(window->curTid().empty());
  EXPECT_TRUE(window->messages.isEmpty());
}

TEST_F(WindowTest, EndAndTheCloseBoxEndTheProgram) {
  auto window = Open("1,ドル円,usdjpy\r\n");
  QTest::mouseClick(window->button(), Qt::LeftButton);
  EXPECT_EQ(window->ends, 1);
  window->close();
  // TestWindow only counts an end, so the window is still there after the button and closing it
  // adds the second.
  EXPECT_EQ(window->ends, 2);
  EXPECT_TRUE(window->messages.isEmpty());
}

TEST_F(WindowTest, BadTopicFileFailsTheLoad) {
  // Nothing was written under this name, so the load has no file to read.
  TestWindow window(WindowSettings{"http://127.0.0.1:9", FetchLimits{}, folder_.path() / "none"});
  EXPECT_THROW(window.LoadExchList(), TopicFileError);
}

}  // namespace
}  // namespace tovrik
