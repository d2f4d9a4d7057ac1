/*
 * Drives the window through Qt's event loop in place of a user. Clicks are only sent; the waits
 * then process events until the window's own flags say that fetching is over. Message boxes are
 * stored as text, so that none holds up a test.
 */
#include "tests/support/window_driver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>

namespace tovrik::test {

QStringList TestWindow::lines(const char* name) {
  QStringList texts;
  for (int i = 0; i < list(name)->count(); ++i) texts.append(list(name)->item(i)->text());
  return texts;
}

QString TestWindow::firstLine(const char* name) {
  QListWidget* lines = list(name);
  return lines->count() > 0 ? lines->item(0)->text() : QString();
}

void TestWindow::ShowStopMessage(const QString& text, const QString& informative) {
  // Both lists grow together, so messages[i] and details[i] belong to one box.
  messages.append(text);
  details.append(informative);
}

std::unique_ptr<TestWindow> OpenWindow(const WindowSettings& settings) {
  auto window = std::make_unique<TestWindow>(settings);
  window->LoadExchList();
  window->show();
  return window;
}

bool WaitUntilIdle(const MainWindow& window) {
  return QTest::qWaitFor([&window] { return !window.fetching(); },
                         static_cast<int>(kIdleWait.count()));
}

bool WaitUntilNothingAhead(const TestWindow& window) {
  const int wait = static_cast<int>(kIdleWait.count());
  // Paints count from the window's making, so one already painted passes at once; each of the two
  // waits has the full 20 s.
  if (!QTest::qWaitFor([&window] { return window.paints > 0; }, wait)) return false;
  QCoreApplication::processEvents();  // the zero timer that starts the first fetch ahead
  return QTest::qWaitFor([&window] { return !window.fetchingAhead(); }, wait);
}

void RunUntilIdle(const MainWindow& window) {
  while (window.fetching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// In the viewport's coordinates, as PressAt needs; a row scrolled out of view lies outside it.
QPoint LineCentre(QListWidget* list, int row) {
  return list->visualItemRect(list->item(row)).center();
}

void PressAt(QListWidget* list, QPoint at) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace tovrik::test
