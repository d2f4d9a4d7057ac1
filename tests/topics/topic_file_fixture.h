#pragma once
// A folder of the test's own with a topic file in it, and the table it loads into.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "topics/topic_file.h"

namespace tovrik {

using Row = std::array<std::u16string, 5>;

inline Row RowOf(const TopicTable& table, int32_t row) {
  Row cells;
  for (int32_t column = 1; column <= 5; ++column) cells[column - 1] = table.Cell(row, column);
  return cells;
}

class TopicFileFixture : public testing::Test {
 protected:
  const std::filesystem::path& Write(const std::string& bytes) {
    folder_.Write(std::string(kTopicFileName), bytes);
    return path_;
  }

  std::vector<std::u16string> Load(const std::string& bytes) {
    return LoadTopicFile(Write(bytes), table_, row_);
  }

  // The message of the failed load, or "loaded".
  std::string LoadError(const std::filesystem::path& path) {
    try {
      LoadTopicFile(path, table_, row_);
    } catch (const TopicFileError& error) {
      return error.what();
    }
    return "loaded";
  }
  std::string LoadError() { return LoadError(path_); }

  test::TempFolder folder_;
  std::filesystem::path path_ = folder_.path() / kTopicFileName;
  TopicTable table_;
  int32_t row_ = 0;
};

}  // namespace tovrik
