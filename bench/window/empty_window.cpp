// The floor the toolkit sets for the start benchmark: an empty Qt Widgets window of the
// viewer's size, reporting when it has painted.
#include <QApplication>
#include <QWidget>

#include "bench/window/shown_reporter.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  const tovrik::bench::ShownReporter reporter;
  QWidget window;
  window.setFixedSize(933, 565);
  window.show();
  return QApplication::exec();
}
