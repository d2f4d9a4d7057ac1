#pragma once
// Reading the topic file: its code page, its line ends, its lines split into table rows.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "topics/topic_table.h"

namespace tovrik {

inline constexpr std::string_view kTopicFileName = "ExchList.dat";

// The topic file could not be read or does not fit the table. what() is the Japanese text
// the user sees (UTF-8), naming the file and, for a bad line, its line number.
class TopicFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text of the TopicFileError for a file that cannot be opened, errno `error` saying why.
std::string OpenFailureMessage(const std::filesystem::path& path, int error);

// Splits one line at its commas into row nn, columns 1 onward.
// Throws TableBoundsError for a row outside 0..100 or a sixth field.
void AuSepaMak(std::u16string_view szSRC, int32_t nn, TopicTable& ExchTable);

// The bytes of a topic file as lines of UTF-16 text: UTF-16 after its byte-order mark (either
// order), UTF-8 when the whole file is valid UTF-8 (a byte-order mark dropped), else
// Windows-31J; CR, CR LF and LF end a line;
// invalid sequences become U+FFFD. Gives at most maxLines lines.
std::vector<std::u16string> SplitTopicLines(std::string_view bytes, size_t maxLines);

// Reads the file into ExchTable, rows from ExchRow = 1 on, and gives the topic-list line of
// each file line: field 1, one space, field 2. Only a regular file is read; anything else (a
// folder, a FIFO, a device) is refused without waiting on it. Throws TopicFileError.
std::vector<std::u16string> LoadTopicFile(const std::filesystem::path& path, TopicTable& ExchTable,
                                          int32_t& ExchRow);

}  // namespace tovrik
