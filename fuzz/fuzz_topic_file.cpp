// The topic file's bytes into lines and the lines into table rows, as the loader does it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "topics/topic_file.h"

namespace tovrik::fuzz {
namespace {

// The fields a line stores: split at every comma, an empty last field stores nothing.
std::vector<std::u16string_view> StoredFields(std::u16string_view line) {
  // The views point into `line`, which must outlive them. For "a,,b," the loop stores "a", "" and
  // "b"; start is then 5, the line's length, so nothing follows the last comma.
  std::vector<std::u16string_view> fields;
  size_t start = 0;
  for (size_t comma = line.find(u','); comma != std::u16string_view::npos;
       comma = line.find(u',', start)) {
    fields.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  if (start < line.size()) fields.push_back(line.substr(start));
  return fields;
}

// Tab is the one control character let through. CR and LF fail here, which is why a text that
// passes can be expected to come back as a single line.
bool IsPlainAsciiLine(std::string_view bytes) {
  for (const char c : bytes) {
    if (c < 0x20 && c != '\t') return false;
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Works out the expected fields independently with StoredFields, then accepts one of two outcomes
// from AuSepaMak: a bounds error for a line with too many fields, or a row that matches cell by
// cell.
void CheckRow(std::u16string_view line, int32_t row, TopicTable& table) {
  const auto fields = StoredFields(line);
  try {
    AuSepaMak(line, row, table);
  } catch (const TableBoundsError& error) {
    Require(fields.size() > kExchColumns, "only a sixth field overflows the row");
    // The refused cell is the first one past the row, however many more fields the line has.
    Require(error.row() == row && error.column() == kExchColumns + 1, "the error names the cell");
    return;
  }
  Require(fields.size() <= kExchColumns, "a sixth field is refused");
  for (int32_t column = 1; column <= kExchColumns; ++column) {
    const auto index = static_cast<size_t>(column - 1);
    // Columns count from 1 and fields from 0. A column the line has no field for must read as
    // empty, so a two-field line still has its third column checked.
    const std::u16string_view expected = index < fields.size() ? fields[index] : u"";
    Require(table.Cell(row, column) == expected, "each field in its column");
  }
}

}  // namespace
}  // namespace tovrik::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovrik;
  using namespace tovrik::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The limit is one more than the table's rows, so a file that is too long still shows as such.
  const auto lines = SplitTopicLines(bytes, kExchLastRow + 1);
  Require(lines.size() <= kExchLastRow + 1, "at most one line past the table");
  if (IsPlainAsciiLine(bytes)) {
    Require(bytes.empty()
                ? lines.empty()
                : lines.size() == 1 && lines[0] == std::u16string(bytes.begin(), bytes.end()),
            "a plain ASCII text without line ends is one line as it stands");
  }
  TopicTable table;
  int32_t row = 1;
  for (const auto& line : lines) {
    Require(line.find_first_of(u"\r\n") == std::u16string::npos, "no line end inside a line");
    Require(IsWellFormedUtf16(line), "every line is well-formed text");
    // The extra line is checked for its form above but never written, as the table has no row for
    // it.
    if (row > kExchLastRow) break;
    CheckRow(line, row++, table);
  }
  return 0;
}
