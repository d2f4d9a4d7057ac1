#include "app/choice_list.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "app/list_line_delegate.h"

namespace tovrik {
namespace {

// Into a list with nothing highlighted, these choose the first line ...
bool StartsAtTheTop(int key) {
  return key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_PageDown;
}
// ... and these the last.
bool StartsAtTheBottom(int key) {
  return key == Qt::Key_Up || key == Qt::Key_End || key == Qt::Key_PageUp;
}

// Keys that move or set the highlight; with Ctrl or Shift Qt would move it without
// highlighting, or take the highlight away.
bool IsSelectionKey(int key) {
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Space:
    case Qt::Key_Select:
      return true;
    default:
      return false;
  }
}

}  // namespace

ChoiceList::ChoiceList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSortingEnabled(false);
  setItemDelegate(new ListLineDelegate(this));
}

void ChoiceList::Choose(QListWidgetItem* line) {
  setCurrentItem(line, QItemSelectionModel::ClearAndSelect);
  emit chosen();
}

void ChoiceList::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // With nothing highlighted Qt would start from the line it made current on focus, so the
  // first Down would choose the second line.
  if (selectedItems().isEmpty() && count() > 0) {
    if (StartsAtTheTop(key)) return Choose(item(0));
    if (StartsAtTheBottom(key)) return Choose(item(count() - 1));
  }
  QListWidgetItem* before = currentItem();
  const bool hadSelection = !selectedItems().isEmpty();
  if (IsSelectionKey(key)) {
    QKeyEvent plain(event->type(), key, Qt::NoModifier, event->text(), event->isAutoRepeat());
    QListWidget::keyPressEvent(&plain);
    event->setAccepted(plain.isAccepted());
  } else {
    QListWidget::keyPressEvent(event);
  }
  const bool moved = currentItem() != before || (!hadSelection && !selectedItems().isEmpty());
  if (moved && currentItem() != nullptr && currentItem()->isSelected()) emit chosen();
}

// Right and middle presses, and a press below the last line, leave the highlight alone; Ctrl
// changes nothing, so it cannot take the highlight away.
void ChoiceList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  QListWidgetItem* line = itemAt(event->position().toPoint());
  if (line != nullptr) Choose(line);
}

// The first press chose the line; a second on the same line is no new choice.
void ChoiceList::mouseDoubleClickEvent(QMouseEvent* event) {
  if (itemAt(event->position().toPoint()) != currentItem()) mousePressEvent(event);
}

// The highlight stays on the pressed line while the button is held.
void ChoiceList::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() == Qt::NoButton) QListWidget::mouseMoveEvent(event);
}

// The press made the choice; Qt's release would only report a click of its own.
void ChoiceList::mouseReleaseEvent(QMouseEvent*) {}

}  // namespace tovrik
