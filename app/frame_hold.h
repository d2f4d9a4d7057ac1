#pragma once
// Holds back a window's painting for at most one frame: a page that comes from a near board
// within it is shown in the same frame as the choice that asked for it, instead of the window
// painting the emptied lists first and everything again a moment later. A page that takes
// longer leaves the window painting as usual.

#include <QTimer>

class QWidget;

namespace tovrik {

class FrameHold {
 public:
  explicit FrameHold(QWidget* window);

  // Starts a hold unless one is on: a run of choices cannot keep the window from painting.
  void Start();
  void End();

 private:
  QWidget* window_;
  QTimer frame_;
};

}  // namespace tovrik
