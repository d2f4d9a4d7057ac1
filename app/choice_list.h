#pragma once
// A list box that reports a choice whenever the user moves its highlight, by a left press on a
// line or a keyboard move, and for a press on the chosen line too (a retry). Nothing else the
// user does moves the highlight or takes it away.

#include <QListWidget>

namespace tovrik {

class ChoiceList : public QListWidget {
  Q_OBJECT

 public:
  explicit ChoiceList(QWidget* parent);

 signals:
  // Emptying the list or changing it from code is no choice.
  void chosen();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Choose(QListWidgetItem* line);
};

}  // namespace tovrik
