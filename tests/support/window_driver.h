#pragma once
// The real window as the tests and the benchmarks drive it: its message boxes and its end
// recorded instead of shown, opened on a topic file and a board, and chosen in by clicks.

#include <QListWidget>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

#include "app/main_window.h"

namespace tovrik::test {

// The text of the message box of every failed fetch.
inline const QString kFetchFailed = QStringLiteral("情報を取得できませんでした。");

class TestWindow : public MainWindow {
 public:
  using MainWindow::MainWindow;

  QStringList messages;
  QStringList details;  // each box's informative text, beside its text in messages
  int ends = 0;
  int paints = 0;

  QListWidget* list(const char* name) { return findChild<QListWidget*>(QLatin1String(name)); }
  QPushButton* button() { return findChild<QPushButton*>(QStringLiteral("Command1")); }

  QStringList lines(const char* name);
  QString firstLine(const char* name);

 protected:
  void ShowStopMessage(const QString& text, const QString& informative) override;
  void EndProgram() override { ++ends; }
  void paintEvent(QPaintEvent* event) override {
    MainWindow::paintEvent(event);
    ++paints;
  }
};

// The window with its topics listed, shown.
std::unique_ptr<TestWindow> OpenWindow(const WindowSettings& settings);

// Far beyond any fetch of the tests' servers, even on a loaded machine: a wait that long has
// gone wrong.
constexpr std::chrono::milliseconds kIdleWait{20'000};

// Runs the event loop until no page is on its way and its choice has shown what it gives;
// false when that takes longer than kIdleWait.
bool WaitUntilIdle(const MainWindow& window);

// Runs the event loop until the window has painted and no page asked for ahead is on its way,
// so that a test counts only what its own choices ask; false past kIdleWait.
bool WaitUntilNothingAhead(const TestWindow& window);

// The same without a limit, woken by events alone and never by a timer of its own, so that a
// benchmark's clock sees the choice and nothing else.
void RunUntilIdle(const MainWindow& window);

// Where a user clicks to choose line `row` of `list`.
QPoint LineCentre(QListWidget* list, int row);

// A left click at `at` on a list, as a user chooses a line, without waiting for what the
// choice shows.
void PressAt(QListWidget* list, QPoint at);

// The same on line `row`.
inline void PressOnLine(QListWidget* list, int row) { PressAt(list, LineCentre(list, row)); }

}  // namespace tovrik::test
