#pragma once
// A list box that reports a choice: a click on a line (the chosen one too) or a keyboard move.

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
};

}  // namespace tovrik
