#pragma once
// A folder of the test's own with a topic file in it, and the table it loads into.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
  TopicFileFixture()
      : folder_(std::filesystem::temp_directory_path() /
                ("tovrik-topics-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name())),
        path_(folder_ / std::string(kTopicFileName)) {
    std::filesystem::create_directories(folder_);
  }
  ~TopicFileFixture() override { std::filesystem::remove_all(folder_); }

  const std::filesystem::path& Write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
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

  std::filesystem::path folder_;
  std::filesystem::path path_;
  TopicTable table_;
  int32_t row_ = 0;
};

}  // namespace tovrik
