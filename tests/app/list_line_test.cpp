/*
 * Asks a ChoiceList's own delegate for the size hints of its rows and compares them with each
 * other, so the tests rest on no pixel count of a particular font.
 */
#include <gtest/gtest.h>

#include <QListWidget>

#include "app/choice_list.h"
#include "app/list_line_delegate.h"

namespace tovrik {
namespace {

QSize LineSize(QListWidget& list, int row) {
  QStyleOptionViewItem option;
  option.initFrom(&list);
  option.font = list.font();
  return list.itemDelegate()->sizeHint(option, list.model()->index(row, 0));
}

TEST(ListLines, AHugeLineKeepsItsTextButIsDrawnOnlyAsFarAsAListCanShow) {
  ChoiceList list(nullptr);
  const QString huge(5'000'000, QChar(u'相'));
  // Row 1 is row 0 cut to kLongestDrawnLine characters, so equal hints show that the rest adds
  // nothing to the size.
  list.addItems({huge, huge.left(kLongestDrawnLine), QStringLiteral("短い行")});
  EXPECT_EQ(list.item(0)->text(), huge);
  EXPECT_EQ(LineSize(list, 0), LineSize(list, 1));
  EXPECT_LT(LineSize(list, 2).width(), LineSize(list, 1).width());
  EXPECT_FALSE(list.grab().isNull());
}

TEST(ListLines, SizesAreWorkedOutAgainAfterTheListIsEmptied) {
  ChoiceList list(nullptr);
  list.addItem(QStringLiteral("同じ行"));
  const QSize before = LineSize(list, 0);
  // The same text comes back in a font three times as large: a size kept from before would leave
  // the height unchanged.
  list.clear();
  QFont larger = list.font();
  larger.setPointSizeF(larger.pointSizeF() * 3);
  list.setFont(larger);
  list.addItem(QStringLiteral("同じ行"));
  EXPECT_GT(LineSize(list, 0).height(), before.height());
}

}  // namespace
}  // namespace tovrik
