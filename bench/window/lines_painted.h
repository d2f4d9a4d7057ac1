#pragma once
// Whether the window has painted a list since lines last arrived in it: a paint event of the
// list's viewport, as the window's painting gives it to the screen; and when they arrived.

#include <QAbstractItemModel>
#include <QEvent>
#include <QListWidget>
#include <QObject>
#include <chrono>

namespace tovrik::bench {

class LinesPainted : public QObject {
 public:
  explicit LinesPainted(QListWidget* list) : viewport_(list->viewport()) {
    viewport_->installEventFilter(this);
    connect(list->model(), &QAbstractItemModel::rowsInserted, this, [this] {
      inserted_ = std::chrono::steady_clock::now();
      arrived_ = true;
      painted_ = false;
    });
  }
  void Reset() { arrived_ = painted_ = false; }
  bool painted() const { return painted_; }
  std::chrono::steady_clock::time_point inserted() const { return inserted_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == viewport_ && event->type() == QEvent::Paint && arrived_) painted_ = true;
    return false;
  }

 private:
  QWidget* viewport_;
  std::chrono::steady_clock::time_point inserted_;
  bool arrived_ = false;
  bool painted_ = false;
};

}  // namespace tovrik::bench
