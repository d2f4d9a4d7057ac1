#pragma once
// For the start benchmark's child programs: prints "shown" on stdout once the first top-level
// window has painted, then ends the event loop.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <cstdio>

namespace tovrik::bench {

class ShownReporter : public QObject {
 public:
  ShownReporter() { QCoreApplication::instance()->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!painted_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      painted_ = true;
      // Queued, so the report comes after the whole window, its children too, has painted.
      QMetaObject::invokeMethod(this, &ShownReporter::Report, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void Report() {
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    QCoreApplication::exit(0);
  }

  bool painted_ = false;
};

}  // namespace tovrik::bench
