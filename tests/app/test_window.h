#pragma once
// The real window with its message boxes and its end recorded instead of shown, and waiting for
// what its choices show.

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <chrono>
#include <optional>
#include <ostream>

#include "app/main_window.h"
#include "app/page_fetch.h"
#include "app/session_loop.h"
#include "tests/support/temp_folder.h"

// Readable failures: GoogleTest prints QString as text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace tovrik::test {

class TestWindow : public MainWindow {
 public:
  using MainWindow::MainWindow;

  QStringList messages;
  QStringList details;  // each box's informative text, beside its text in messages
  int ends = 0;
  int paints = 0;

  QListWidget* list(const char* name) { return findChild<QListWidget*>(QLatin1String(name)); }
  QPushButton* button() { return findChild<QPushButton*>(QStringLiteral("Command1")); }

  QStringList lines(const char* name) {
    QStringList texts;
    for (int i = 0; i < list(name)->count(); ++i) texts.append(list(name)->item(i)->text());
    return texts;
  }

 protected:
  void ShowStopMessage(const QString& text, const QString& informative) override {
    messages.append(text);
    details.append(informative);
  }
  void EndProgram() override { ++ends; }
  void paintEvent(QPaintEvent* event) override {
    MainWindow::paintEvent(event);
    ++paints;
  }
};

// Far beyond any fetch of the tests' servers, even on a loaded machine: a wait that long has
// gone wrong.
constexpr std::chrono::milliseconds kIdleWait{20'000};

// Runs the event loop until no page is on its way and its choice has shown what it gives;
// false when that takes longer than kIdleWait.
inline bool WaitUntilIdle(const MainWindow& window) {
  return QTest::qWaitFor([&window] { return !window.fetching(); },
                         static_cast<int>(kIdleWait.count()));
}

// Runs the event loop until the window has painted and no page asked for ahead is on its way,
// so that a test counts only what its own choices ask.
inline bool WaitUntilNothingAhead(const TestWindow& window) {
  const int wait = static_cast<int>(kIdleWait.count());
  if (!QTest::qWaitFor([&window] { return window.paints > 0; }, wait)) return false;
  QCoreApplication::processEvents();  // the zero timer that starts the first fetch ahead
  return QTest::qWaitFor([&window] { return !window.fetchingAhead(); }, wait);
}

// A left click on a line, as a user chooses it, without waiting for what the choice shows.
inline void PressOnLine(QListWidget* list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(row)).center());
}

// The same, and the wait for what the choice shows.
inline void ClickLine(QListWidget* list, int row) {
  PressOnLine(list, row);
  EXPECT_TRUE(WaitUntilIdle(*qobject_cast<MainWindow*>(list->window())))
      << "the choice of line " << row << " never ended";
}

// A key pressed on a list, and the wait for what a choice it makes shows.
inline void PressKey(QListWidget* list, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  QTest::keyClick(list, key, modifiers);
  EXPECT_TRUE(WaitUntilIdle(*qobject_cast<MainWindow*>(list->window())))
      << "the choice by key " << key << " never ended";
}

// One page fetched on the event loop, from the start to its end.
inline PageOutcome FetchToTheEnd(SessionLoop& loop, const std::string& url, FetchLimits limits) {
  std::optional<PageOutcome> outcome;
  PageFetch fetch(loop, url, limits, nullptr,
                  [&outcome](FetchedPage page) { outcome = std::move(page.outcome); });
  fetch.Start();
  EXPECT_TRUE(QTest::qWaitFor([&outcome] { return outcome.has_value(); },
                              static_cast<int>(kIdleWait.count())))
      << url;
  return outcome ? std::move(*outcome) : PageOutcome(HttpClientUnavailable("never ended"));
}

}  // namespace tovrik::test
