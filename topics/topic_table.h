#pragma once
// The topic table: texts in rows 0..100 and columns 1..5, filled from the topic file.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tovrik {

inline constexpr int32_t kExchLastRow = 100;
inline constexpr int32_t kExchColumns = 5;

// A cell outside the table: a row outside 0..100 or a column outside 1..5.
class TableBoundsError : public std::out_of_range {
 public:
  TableBoundsError(int32_t row, int32_t column);
  int32_t row() const { return row_; }
  int32_t column() const { return column_; }

 private:
  int32_t row_;
  int32_t column_;
};

class TopicTable {
 public:
  // Throws TableBoundsError outside rows 0..100, columns 1..5.
  const std::u16string& Cell(int32_t row, int32_t column) const;
  std::u16string& Cell(int32_t row, int32_t column);

 private:
  std::array<std::array<std::u16string, kExchColumns>, kExchLastRow + 1> cells_;
};

}  // namespace tovrik
