#pragma once
// The lists' item delegate: the size of a line worked out once. Qt asks for it about a dozen
// times a click and lays the text out anew each time.

#include <QHash>
#include <QString>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace tovrik {

// Sizes kept by text, which is right for a list of plain text lines in one font; forgotten
// when the list is emptied.
class LineSizeMemo : public QStyledItemDelegate {
 public:
  explicit LineSizeMemo(QAbstractItemView* view);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  mutable QHash<QString, QSize> sizes_;
};

}  // namespace tovrik
