#pragma once
// How the lists draw their lines: each line's size worked out once, since Qt asks for it about
// a dozen times a click and lays the text out anew each time; no more of a line drawn than a
// list can show, so a line of megabytes from a hostile page does not take seconds to paint; and
// a row's mark (row_mark.h): the number of a new row in bold, a read row in a dimmer text, in
// fixed colours as the window's backgrounds are.

#include <QColor>
#include <QHash>
#include <QString>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace tovrik {

// Far wider than any list at any font size; the line itself keeps all of its text.
inline constexpr qsizetype kLongestDrawnLine = 4096;

// #606060 on the message list's #FFE0C0 is still 5:1, readable by the usual measure.
inline constexpr QRgb kReadRowText = 0xFF606060;

// Sizes kept by text, which is right for a list of plain text lines in one font; forgotten
// when the list is emptied.
class ListLineDelegate : public QStyledItemDelegate {
 public:
  explicit ListLineDelegate(QAbstractItemView* view);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  mutable QHash<QString, QSize> sizes_;
};

}  // namespace tovrik
