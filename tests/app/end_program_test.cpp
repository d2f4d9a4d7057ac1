// The real End, not the test window's record of it: in a process of its own, End pressed while
// a page hangs ends the program's event loop at once, with status 0.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main_window.h"
#include "app/viewer_start.h"
#include "tests/support/hostile_server.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;

// Far beyond a working End, far below the 30 s the fetch would take to give up by itself.
constexpr unsigned kEndSeconds = 5;

int Failed(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}

MainWindow* TheWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<MainWindow*>(widget)) return window;
  }
  return nullptr;
}

// Runs the viewer as the program does, chooses the topic of a board that never answers, and
// presses End once the board holds the request: 0 when the loop ended with status 0 while the
// board still held the connection. A stuck End is ended by SIGALRM.
int EndWhileAPageHangs() {
  alarm(60);  // nothing before End takes that long: a lost step must not hold the suite
  std::atomic<bool> held = false;
  std::atomic<bool> letGo = false;
  test::HostileServer board([&](test::HostilePeer& peer) {
    held = true;
    if (!peer.Wait(60s)) letGo = true;
  });
  test::TempFolder folder;
  QTimer steps;
  bool pressedTopic = false;
  bool pressedEnd = false;
  bool heldAtTheEnd = false;
  steps.callOnTimeout([&] {
    MainWindow* window = TheWindow();
    if (window == nullptr || !window->isVisible()) return;
    if (!pressedTopic) {
      pressedTopic = true;
      auto* topics = window->findChild<QListWidget*>(QStringLiteral("List5"));
      QTest::mouseClick(topics->viewport(), Qt::LeftButton, {},
                        topics->visualItemRect(topics->item(0)).center());
    } else if (held && !pressedEnd) {
      pressedEnd = true;
      steps.stop();
      alarm(kEndSeconds);
      QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Command1")),
                        Qt::LeftButton);
    }
  });
  steps.start(10);
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, &steps,
                   [&] { heldAtTheEnd = held && !letGo; });
  const int status = StartViewer(
      {board.BaseUrl(), FetchLimits{}, folder.Write("ExchList.dat", "1,ドル円,usdjpy\r\n")});
  alarm(60);  // the loop has ended: what is left has the guard of the start again
  if (!pressedEnd) return Failed("the loop ended before End was pressed");
  if (status != 0) return Failed("the loop ended with status " + std::to_string(status));
  if (!heldAtTheEnd) return Failed("the connection was gone before the loop ended");
  return 0;
}

TEST(EndProgram, EndsTheEventLoopAtOnceWhileAPageHangs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // _Exit: the test program's application object outlives the child's end, and a leak check at
  // exit would report what Qt only frees with it.
  EXPECT_EXIT(std::_Exit(EndWhileAPageHangs()), testing::ExitedWithCode(0), "")
      << "signal 14: End did not end the loop within " << kEndSeconds << " s";
}

}  // namespace
}  // namespace tovrik
