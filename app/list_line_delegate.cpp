#include "app/list_line_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>

#include "app/row_mark.h"

namespace tovrik {
namespace {

QPalette::ColorGroup GroupOf(const QStyleOptionViewItem& item) {
  if (!(item.state & QStyle::State_Enabled)) return QPalette::Disabled;
  return item.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
}

}  // namespace

ListLineDelegate::ListLineDelegate(QAbstractItemView* view) : QStyledItemDelegate(view) {
  connect(view->model(), &QAbstractItemModel::modelReset, this, [this] { sizes_.clear(); });
}

QSize ListLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const QString text = index.data(Qt::DisplayRole).toString();
  auto found = sizes_.constFind(text);
  if (found == sizes_.cend()) {
    found = sizes_.insert(text, QStyledItemDelegate::sizeHint(option, index));
  }
  return *found;
}

void ListLineDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (RowMarkOf(index) == RowMark::kRead) {
    option->palette.setColor(QPalette::Text, QColor::fromRgb(kReadRowText));
  }
  if (option->text.size() <= kLongestDrawnLine) return;
  const bool splitsPair = option->text.at(kLongestDrawnLine - 1).isHighSurrogate();
  option->text.truncate(kLongestDrawnLine - (splitsPair ? 1 : 0));
}

// The style draws the row without its text (background, highlight, focus), then the number and
// the rest go where the style would have put the whole text, in its colours.
void ListLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  if (RowMarkOf(index) != RowMark::kNew) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const QString text = item.text;
  item.text.clear();
  const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
  item.text = text;
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
  QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget)
                   .adjusted(margin, 0, -margin, 0);
  const qsizetype numberEnd = text.indexOf(u' ') < 0 ? text.size() : text.indexOf(u' ');
  const int flags = static_cast<int>(item.displayAlignment) | Qt::TextSingleLine;

  painter->save();
  painter->setPen(item.palette.color(GroupOf(item), item.state & QStyle::State_Selected
                                                        ? QPalette::HighlightedText
                                                        : QPalette::Text));
  QFont bold = item.font;
  bold.setBold(true);
  painter->setFont(bold);
  QRect drawn;
  painter->drawText(area, flags, text.left(numberEnd), &drawn);
  area.setLeft(drawn.right() + 1);
  painter->setFont(item.font);
  const QString rest =
      QFontMetrics(item.font).elidedText(text.mid(numberEnd), item.textElideMode, area.width());
  painter->drawText(area, flags, rest);
  painter->restore();
}

}  // namespace tovrik
