/*
 * Remembers line sizes by their full text until the model is reset, and shortens the text handed
 * on for drawing.
 */
#include "app/list_line_delegate.h"

#include <QAbstractItemView>

namespace tovrik {

ListLineDelegate::ListLineDelegate(QAbstractItemView* view) : QStyledItemDelegate(view) {
  connect(view->model(), &QAbstractItemModel::modelReset, this, [this] { sizes_.clear(); });
}

QSize ListLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const QString text = index.data(Qt::DisplayRole).toString();
  auto found = sizes_.constFind(text);
  if (found == sizes_.cend()) {
    // The base sizeHint calls initStyleOption too, so a very long line is measured by its
    // shortened text.
    found = sizes_.insert(text, QStyledItemDelegate::sizeHint(option, index));
  }
  return *found;
}

void ListLineDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (option->text.size() <= kLongestDrawnLine) return;
  // A surrogate pair must not be halved: with its first half at index 4095, 4095 units are kept
  // instead of 4096.
  const bool splitsPair = option->text.at(kLongestDrawnLine - 1).isHighSurrogate();
  option->text.truncate(kLongestDrawnLine - (splitsPair ? 1 : 0));
}

}  // namespace tovrik
