#pragma once
// Reading the topic file: its code page, its line ends, its lines split into table rows.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "topic_table.h"

namespace tovrik {

inline constexpr std::string_view kTopicFileName = "ExchList.dat";

// A store outside the table: a row outside 0..100 or a sixth field.
class TableBoundsError : public std::out_of_range {
 public:
  TableBoundsError(int32_t row, int32_t column);
  int32_t row() const { return row_; }
  int32_t column() const { return column_; }

 private:
  int32_t row_;
  int32_t column_;
};

// The topic file could not be read or does not fit the table. what() is the Japanese
// text the user sees, naming the file and, for a bad line, its line number.
class TopicFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Splits one line at its commas into row nn, columns 1 onward. Consumes szSRC.
// Throws TableBoundsError for a row outside 0..100 or a sixth field.
void AuSepaMak(std::u16string& szSRC, int32_t nn, ExchTable& table);

// The bytes of a topic file as lines of UTF-16 text: UTF-8 when the whole file is valid
// UTF-8 (a byte-order mark dropped), else Windows-31J; CR, CR LF and LF end a line;
// invalid sequences become U+FFFD.
std::vector<std::u16string> SplitTopicLines(std::string_view bytes);

// Reads the file into table, rows from ExchRow = 1 on, and gives the topic-list line
// of each file line ("field 1, one space, field 2"). Throws TopicFileError.
std::vector<std::u16string> LoadTopicFile(const std::filesystem::path& path, ExchTable& table,
                                          int32_t& ExchRow);

}  // namespace tovrik
