// A second floor for the start benchmark: the empty window with one list of the sample topic
// lines in the viewer's face and size, so the cost of the first Japanese text is seen apart.
#include <QApplication>
#include <QListWidget>
#include <QWidget>

#include "bench/window/shown_reporter.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  const tovrik::bench::ShownReporter reporter;
  QWidget window;
  window.setFixedSize(933, 565);
  auto* list = new QListWidget(&window);
  list->setGeometry(8, 8, 353, 134);
  QFont font(QStringLiteral("IPAPGothic"));
  font.setPointSizeF(9.75);
  list->setFont(font);
  list->addItems({QStringLiteral("1 ドル円"), QStringLiteral("2 ユーロ円"),
                  QStringLiteral("3 ポンド円"), QStringLiteral("4 豪ドル円")});
  window.show();
  return QApplication::exec();
}
