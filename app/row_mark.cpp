/*
 * Writes a row's mark as item data and reads it back through the model index, an unset value
 * standing for kNone.
 */
#include "app/row_mark.h"

#include <QListWidgetItem>
#include <QModelIndex>

namespace tovrik {

void SetRowMark(QListWidgetItem* row, RowMark mark) {
  // Invalid variants empty both roles, so a row that loses its mark loses its spoken description
  // too.
  if (mark == RowMark::kNone) {
    row->setData(kRowMarkRole, QVariant());
    row->setData(Qt::AccessibleDescriptionRole, QVariant());
    return;
  }
  row->setData(kRowMarkRole, static_cast<int>(mark));
  row->setData(Qt::AccessibleDescriptionRole,
               mark == RowMark::kNew ? QStringLiteral("新着") : QStringLiteral("既読"));
}

RowMark RowMarkOf(const QModelIndex& row) {
  const QVariant mark = row.data(kRowMarkRole);
  return mark.isValid() ? static_cast<RowMark>(mark.toInt()) : RowMark::kNone;
}

}  // namespace tovrik
