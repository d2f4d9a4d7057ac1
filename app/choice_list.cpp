#include "app/choice_list.h"

#include <QKeyEvent>

#include "app/list_line_delegate.h"

namespace tovrik {

ChoiceList::ChoiceList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSortingEnabled(false);
  setItemDelegate(new ListLineDelegate(this));
  connect(this, &QListWidget::itemClicked, this, &ChoiceList::chosen);
}

void ChoiceList::keyPressEvent(QKeyEvent* event) {
  QListWidgetItem* before = currentItem();
  const bool hadSelection = !selectedItems().isEmpty();
  QListWidget::keyPressEvent(event);
  const bool moved = currentItem() != before || (!hadSelection && !selectedItems().isEmpty());
  if (moved && currentItem() != nullptr) emit chosen();
}

}  // namespace tovrik
