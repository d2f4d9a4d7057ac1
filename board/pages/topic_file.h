#pragma once
// Reading the board's data from topic files: one UTF-8 file per topic, named by its id
// ("usdjpy.txt"). Its first line is the topic's name; then one block per message, a head line
//   #12 | 2026/12/19 10:15 | poster | 3 | subject
// (number, date and time, poster, "そう思う" votes, subject) and its body lines below it.
// Blank lines are skipped. Texts are page text: character references as written, no "<" ">".

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "board/pages/data_model.h"

namespace tovrik {

// What one topic file may hold, so that its reading takes a bounded time and memory whatever
// is put in the folder. Each is refused with the file, where, and the limit.
inline constexpr std::size_t kMaxTopicFileBytes = std::size_t{4} * 1024 * 1024;
inline constexpr std::size_t kMaxLineBytes = 4096;
inline constexpr std::size_t kMaxMessages = 10'000;

struct TopicFileText {
  std::string fileName;
  std::string utf8Text;
};

// Throws BoardDataError with the file name and line when the text is not a topic file, is over
// a limit, or the topic would not fit the pages.
BoardTopic ParseTopicFile(std::string_view fileName, std::string_view utf8Text);

// One topic per file; throws BoardDataError on a faulty file, a second file of one id, or none.
Board BoardFromTopicFiles(const std::vector<TopicFileText>& files);

// The bytes of a topic file; throws BoardDataError naming it when it cannot be read or is over
// kMaxTopicFileBytes (read no further than that).
std::string ReadTopicFile(const std::filesystem::path& path);

// Every "*.txt" file of the folder.
Board LoadBoard(const std::filesystem::path& folder);

}  // namespace tovrik
