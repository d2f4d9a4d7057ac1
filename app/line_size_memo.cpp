/*
 * Asks the base delegate for a size once per display text and answers from the hash until the
 * model is reset.
 */
#include "app/line_size_memo.h"

#include <QAbstractItemView>

namespace tovrik {

LineSizeMemo::LineSizeMemo(QAbstractItemView* view) : QStyledItemDelegate(view) {
  // Follows only the model the view has at this moment.
  connect(view->model(), &QAbstractItemModel::modelReset, this, [this] { sizes_.clear(); });
}

QSize LineSizeMemo::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QString text = index.data(Qt::DisplayRole).toString();
  auto found = sizes_.constFind(text);
  if (found == sizes_.cend()) {
    found = sizes_.insert(text, QStyledItemDelegate::sizeHint(option, index));
  }
  return *found;
}

}  // namespace tovrik
