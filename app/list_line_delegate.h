#pragma once
// How the lists draw their lines: each line's size worked out once, since Qt asks for it about
// a dozen times a click and lays the text out anew each time; and no more of a line drawn than
// a list can show, so a line of megabytes from a hostile page does not take seconds to paint.

#include <QHash>
#include <QString>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace tovrik {

// Far wider than any list at any font size; the line itself keeps all of its text.
inline constexpr qsizetype kLongestDrawnLine = 4096;

// Sizes kept by text, which is right for a list of plain text lines in one font; forgotten
// when the list is emptied.
class ListLineDelegate : public QStyledItemDelegate {
 public:
  explicit ListLineDelegate(QAbstractItemView* view);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  mutable QHash<QString, QSize> sizes_;
};

}  // namespace tovrik
