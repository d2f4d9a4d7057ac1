/*
 * Gives checked access to the table's cells, reporting a bad row or column as a TableBoundsError
 * whose text states the limits.
 */
#include "topics/topic_table.h"

#include <utility>

namespace tovrik {

TableBoundsError::TableBoundsError(int32_t row, int32_t column)
    : std::out_of_range("topic table: no cell at row " + std::to_string(row) + ", column " +
                        std::to_string(column) + " (rows 0.." + std::to_string(kExchLastRow) +
                        ", columns 1.." + std::to_string(kExchColumns) + ")"),
      row_(row),
      column_(column) {}

const std::u16string& TopicTable::Cell(int32_t row, int32_t column) const {
  if (row < 0 || row > kExchLastRow || column < 1 || column > kExchColumns) {
    throw TableBoundsError(row, column);
  }
  // Rows count from 0 but columns from 1, so column 5 is index 4.
  return cells_[row][column - 1];
}

std::u16string& TopicTable::Cell(int32_t row, int32_t column) {
  // Shares the const overload's range check; casting const away is valid because this object is
  // not const here.
  return const_cast<std::u16string&>(std::as_const(*this).Cell(row, column));
}

}  // namespace tovrik
