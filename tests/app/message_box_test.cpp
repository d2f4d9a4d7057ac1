/*
 * Opens the program's stop boxes for real and checks what they show. Each test queues CloseNextBox
 * first, then makes a call that blocks in an event loop. The queued callback runs inside that
 * loop, copies the box into a SeenBox and clicks OK, so that the call returns and the test can
 * compare the copy.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/stop_message.h"
#include "app/topic_file_search.h"
#include "app/viewer_start.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

struct SeenBox {
  QString caption, text, informative;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // Pointers into the box, which may be gone once the blocking call returns: count them, but do
  // not follow them.
  QList<QAbstractButton*> buttons;
  bool windowShown = false;
};

// Reads the modal box as soon as it is up, then closes it as a user would. With no box up the
// window's own loop is running: it is ended, or the test would wait for CTest's time-out.
void CloseNextBox(SeenBox& seen) {
  // A zero timer fires only when an event loop runs, so this must be queued before the call that
  // blocks. The capture is by reference: seen has to live until then.
  QTimer::singleShot(0, [&seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      QApplication::exit(-1);
      // FAIL also returns from the lambda, so the null box is not used below.
      FAIL() << "no message box was shown";
    }
    seen = {box->windowTitle(), box->text(),    box->informativeText(),
            box->icon(),        box->buttons(), false};
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<MainWindow*>(widget) != nullptr && widget->isVisible()) {
        seen.windowShown = true;
      }
    }
    // Comes last, because the click ends the box's loop.
    box->button(QMessageBox::Ok)->click();
  });
}

TEST(StopBox, IsModalWithTheStopIconOneOkAndTheWindowsCaption) {
  SeenBox seen;
  CloseNextBox(seen);
  ShowStopBox(nullptr, test::kFetchFailed, QStringLiteral("理由"));
  EXPECT_EQ(seen.caption, QStringLiteral("為替掲示板"));
  EXPECT_EQ(seen.text, test::kFetchFailed);
  EXPECT_EQ(seen.informative, QStringLiteral("理由"));
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.buttons.size(), 1);
}

void ExpectBoxBeforeTheWindow(const SeenBox& seen, const QString& message) {
  EXPECT_EQ(seen.text, message);
  EXPECT_EQ(seen.caption, WindowCaption());
  EXPECT_FALSE(seen.windowShown);
}

void ExpectStartEndsWith(const std::filesystem::path& topicFile, const QString& message) {
  SeenBox seen;
  CloseNextBox(seen);
  EXPECT_EQ(StartViewer({"http://127.0.0.1:9", FetchLimits{}, topicFile}), 1);
  ExpectBoxBeforeTheWindow(seen, message);
}

TEST(StartViewer, BadTopicFileEndsWithItsMessageBeforeTheWindowIsShown) {
  test::TempFolder folder;
  ExpectStartEndsWith(folder.path() / "ExchList.dat",
                      QStringLiteral("ExchList.dat を開けませんでした: ファイルがありません。"));
  std::string tooLong;
  for (int i = 1; i <= 101; ++i) tooLong += std::to_string(i) + ",x\r\n";
  ExpectStartEndsWith(folder.Write("ExchList.dat", tooLong),
                      QStringLiteral("ExchList.dat の 101 行目: 行が多すぎます（最大 100 行）。"));
}

TEST(StartViewer, NoTopicFileInAnyPlaceEndsWithEachPlaceNamed) {
  test::TempFolder folder;
  const std::vector<std::filesystem::path> places{folder.path() / "ExchList.dat",
                                                  folder.path() / "config/tovrik/ExchList.dat"};
  SeenBox seen;
  CloseNextBox(seen);
  EXPECT_EQ(StartViewer("http://127.0.0.1:9", places), 1);
  ExpectBoxBeforeTheWindow(seen, NoTopicFileMessage(places));
  // Checked apart from NoTopicFileMessage, which also made the expected text above.
  EXPECT_TRUE(seen.text.contains(QString::fromStdString(places[1].string())));
}

TEST(StartViewer, LoadsTheTopicFileOfTheFirstPlaceThatHasOne) {
  test::TempFolder folder;
  std::string tooLong;
  for (int i = 1; i <= 101; ++i) tooLong += std::to_string(i) + ",x\r\n";
  const auto found = folder.Write("ExchList.dat", tooLong);
  SeenBox seen;
  CloseNextBox(seen);
  EXPECT_EQ(StartViewer("http://127.0.0.1:9", {folder.path() / "none/ExchList.dat", found}), 1);
  ExpectBoxBeforeTheWindow(
      seen, QStringLiteral("ExchList.dat の 101 行目: 行が多すぎます（最大 100 行）。"));
}

}  // namespace
}  // namespace tovrik
