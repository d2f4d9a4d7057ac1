// The viewer as app/main.cpp starts it, ending as End pressed right after the window's first
// paint ends it. Run in the folder of its ExchList.dat, with the board's address as its one
// argument; the board need not be there.
#include <QApplication>
#include <QTimer>

#include "app/viewer_start.h"

namespace {

class EndAfterPaint : public QObject {
 public:
  EndAfterPaint() { QCoreApplication::instance()->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // After the window's own zero timer, which starts the first fetch ahead.
    if (event->type() == QEvent::Paint && !ending_) {
      ending_ = true;
      QTimer::singleShot(0, [] { QTimer::singleShot(0, [] { QCoreApplication::exit(0); }); });
    }
    return false;
  }

 private:
  bool ending_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const EndAfterPaint end;
  if (argc != 2) return 2;
  return tovrik::StartViewer(
      {argv[1], tovrik::FetchLimits{}, std::filesystem::path("ExchList.dat")});
}
