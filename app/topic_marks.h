#pragma once
// The reader's marks on the rows of List2: a row of a message posted since the reader's last
// visit to its topic is marked new, one of a message opened is marked read (row_mark.h), and
// the store (pages/read_marks.h) is told what the reader was shown and opened. A store that
// does not open, or fails later, is named in one line of the log, and the rows go unmarked.

#include <QListWidget>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tovrik {

class ReadMarks;

class TopicMarks {
 public:
  // The store in `file`, opened once a topic's rows are first shown; no file: no marks.
  TopicMarks(std::filesystem::path file, std::string board);
  ~TopicMarks();
  TopicMarks(const TopicMarks&) = delete;
  TopicMarks& operator=(const TopicMarks&) = delete;

  // The newest rows of `topicId` are about to be shown: what the last visit left is read before
  // this visit is noted. The first visit marks nothing new.
  void Visit(const std::u16string& topicId);
  // The rows of `rows` from `first` on came from the board, below the rows before them.
  void MarkShown(QListWidget& rows, int first);
  // The first `count` rows were posted since the rows below them were shown.
  void MarkInserted(QListWidget& rows, int count);
  // The message of `row` was opened.
  void MarkOpened(QListWidgetItem* row);

 private:
  ReadMarks* Store();
  void NoteNewest(const QListWidget& rows);

  std::filesystem::path file_;
  std::string board_;
  bool tried_ = false;
  std::unique_ptr<ReadMarks> store_;

  std::u16string topicId_;
  std::optional<std::int64_t> newestBefore_;  // the newest shown before this visit
  std::set<std::int64_t> opened_;
};

}  // namespace tovrik
