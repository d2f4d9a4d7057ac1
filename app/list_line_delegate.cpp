/*
 * Draws and measures the rows of a list view. Both go through initStyleOption, which dims a read
 * row's colours and cuts an overlong text, so neither lays out more than the cut text. Rows marked
 * new are painted here in two pieces, the others by the base class. Sizes stay in sizes_ from the
 * first request for a text until the model is reset.
 */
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

// A read row's text on the highlight: part of the way to the highlight itself, so that the row
// just opened, which stays highlighted, shows that it is read.
void DimHighlightedText(QPalette& palette) {
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    const QColor text = palette.color(group, QPalette::HighlightedText);
    const QColor under = palette.color(group, QPalette::Highlight);
    // Three parts text to two parts highlight: 255 over 55 gives (765 + 110) / 5 = 175.
    const auto mix = [](int a, int b) { return (a * 3 + b * 2) / 5; };
    palette.setColor(group, QPalette::HighlightedText,
                     QColor(mix(text.red(), under.red()), mix(text.green(), under.green()),
                            mix(text.blue(), under.blue())));
  }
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
    // The key is the full text, though the base class measures the one initStyleOption has cut.
    found = sizes_.insert(text, QStyledItemDelegate::sizeHint(option, index));
  }
  return *found;
}

void ListLineDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (RowMarkOf(index) == RowMark::kRead) {
    option->palette.setColor(QPalette::Text, QColor::fromRgb(kReadRowText));
    DimHighlightedText(option->palette);
  }
  if (option->text.size() <= kLongestDrawnLine) return;
  // A surrogate pair with its first half at index 4095 would be cut in two; the text then ends
  // after 4095 units instead of 4096.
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
  // Back before the text's rectangle is asked for, as the style may work it out from the text.
  item.text = text;
  // The inset Qt's common style gives item text, so these rows line up with those the base class
  // draws.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
  QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget)
                   .adjusted(margin, 0, -margin, 0);
  // "12 Title" gives 2: "12" goes bold, and " Title" keeps its space as the gap. Without a space
  // the whole text is bold.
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
  // drawn is the box the bold text took up; the rest starts one pixel past it and is elided to the
  // width left.
  area.setLeft(drawn.right() + 1);
  painter->setFont(item.font);
  const QString rest =
      QFontMetrics(item.font).elidedText(text.mid(numberEnd), item.textElideMode, area.width());
  painter->drawText(area, flags, rest);
  painter->restore();
}

}  // namespace tovrik
