/*
 * Start turns the window's updates off and sets a 16 ms timer going.
 */
#include "app/frame_hold.h"

#include <QWidget>
#include <chrono>

namespace tovrik {

// One frame of a 60 Hz screen.
constexpr std::chrono::milliseconds kFrame{16};

FrameHold::FrameHold(QWidget* window) : window_(window) {
  frame_.setSingleShot(true);
  frame_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&frame_, &QTimer::timeout, [this] { End(); });
}

void FrameHold::Start() {
  // The first deadline stands: with a second Start 10 ms later, the timer is still due at 16 ms.
  if (frame_.isActive()) return;
  window_->setUpdatesEnabled(false);
  frame_.start(kFrame);
}

void FrameHold::End() {
  if (!frame_.isActive()) return;
  frame_.stop();
  window_->setUpdatesEnabled(true);
}

}  // namespace tovrik
