#pragma once
// What a row of the message list is to the reader who comes back: posted since the last visit,
// already opened, or neither. Kept on the item, beside its text and never in it, since the
// message choice reads the text; the list's delegate draws it (list_line_delegate.h).

#include <Qt>

class QListWidgetItem;
class QModelIndex;

namespace tovrik {

enum class RowMark { kNone, kNew, kRead };

inline constexpr int kRowMarkRole = Qt::UserRole + 1;

// Also what assistive technology reads of the row: 「新着」 or 「既読」 as its description.
void SetRowMark(QListWidgetItem* row, RowMark mark);
RowMark RowMarkOf(const QModelIndex& row);

}  // namespace tovrik
