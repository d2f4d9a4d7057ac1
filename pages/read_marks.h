#pragma once
// What the reader has read, kept across runs: per board address and topic, the newest message
// number the reader was shown and the numbers of the messages opened.
//
// One SQLite file in write-ahead mode, which two viewers share: each mark is committed as it is
// noted, merged with the other viewer's (the newest shown only rises, opened messages add up),
// and a writer waits at most kBusyWait for the other. A kill loses no mark and the file always
// opens again; a power cut may lose the last marks (no sync at each commit) but leaves the
// file whole.
//
// Bounded: at most kMostTopics topics, the least recently noted dropped first, and at most
// kMostOpenedPerTopic opened messages per topic, the lowest numbers dropped first. An opened
// message takes about 12 bytes: 25,000 of them about 300 KB, every topic full about 120 MB.
//
// Nothing here throws but for memory running out: a store that fails is left alone for the rest
// of the run, and says why. One thread: a note mostly takes well under a millisecond, unless
// it waits for the other viewer or folds the log into the file (a sync, every thousand pages).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

struct sqlite3;

namespace tovrik {

inline constexpr int kMostTopics = 10'000;
inline constexpr int kMostOpenedPerTopic = 1'000;
inline constexpr std::chrono::milliseconds kBusyWait{2'000};

class ReadMarks;

struct ReadMarksOpening {
  std::unique_ptr<ReadMarks> marks;  // null: the viewer goes on without marks
  // One line for the log, naming the file and why, when it could not be used as it was;
  // empty otherwise. A file that was damaged or not a store of ours is renamed aside (never
  // deleted) and a fresh store started, so marks and problem may both be set.
  std::string problem;
};

class ReadMarks {
 public:
  // Makes the file and its missing folders (for the user alone) when there is none.
  static ReadMarksOpening Open(const std::filesystem::path& file);

  ~ReadMarks();
  ReadMarks(const ReadMarks&) = delete;
  ReadMarks& operator=(const ReadMarks&) = delete;

  // Empty when the topic was never shown.
  std::optional<std::int64_t> NewestShown(std::string_view board, std::u16string_view topic);
  std::set<std::int64_t> Opened(std::string_view board, std::u16string_view topic);

  void NoteShown(std::string_view board, std::u16string_view topic, std::int64_t newest);
  void NoteOpened(std::string_view board, std::u16string_view topic, std::int64_t number);

  // The line for the log about the first failure since the store opened, given once; empty
  // when there is none to give. After a failure, the calls above do nothing.
  std::string TakeProblem();

 private:
  ReadMarks(sqlite3* db, std::filesystem::path file);
  bool Failed(int code, std::string_view doing);
  void Write(std::string_view board, std::u16string_view topic,
             const std::optional<std::int64_t>& newest, const std::optional<std::int64_t>& opened);

  sqlite3* db_;
  std::filesystem::path file_;
  bool failed_ = false;
  std::string problem_;
};

}  // namespace tovrik
