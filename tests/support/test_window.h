#pragma once
// The window driver's waits as test expectations, and one page fetched to its end.

#include <gtest/gtest.h>

#include <QListWidget>
#include <QString>
#include <QTest>
#include <optional>
#include <ostream>
#include <string>

#include "app/session_loop.h"
#include "net/http_transfer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_driver.h"

// Readable failures: GoogleTest prints QString as text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace tovrik::test {

// A left click on a line, and the wait for what the choice shows.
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

// One page fetched on the event loop, from the start to its end; a transfer that cannot start
// ends with its error.
inline TransferOutcome FetchToTheEnd(SessionLoop& loop, const std::string& url,
                                     FetchLimits limits) {
  std::optional<TransferOutcome> outcome;
  try {
    HttpTransfer transfer(loop.session(), url, limits,
                          [&outcome](TransferOutcome ended) { outcome = std::move(ended); });
    EXPECT_TRUE(QTest::qWaitFor([&outcome] { return outcome.has_value(); },
                                static_cast<int>(kIdleWait.count())))
        << url;
  } catch (const TransferError& error) {
    return error;
  }
  return outcome ? std::move(*outcome) : TransferOutcome(TransferError("never ended"));
}

}  // namespace tovrik::test
