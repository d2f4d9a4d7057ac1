#pragma once
// What the screen shows of a widget: the window's backing store, not a fresh render.

#include <QImage>
#include <QScreen>
#include <QWidget>

namespace tovrik::test {

inline QImage OnScreen(QWidget* widget) {
  QWidget* window = widget->window();
  const QPoint at = widget->mapTo(window, QPoint(0, 0));
  return window->screen()
      ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
      .toImage();
}

}  // namespace tovrik::test
