#pragma once
// mark_writer as a child process, for the store's tests and its benchmark: the marks it has
// told as committed, read from its output, and its end.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "tests/support/child_process.h"

namespace tovrik::test {

inline constexpr std::string_view kWrittenBoard = "http://127.0.0.1:8061";

class MarkWriterProcess {
 public:
  // Notes messages first, first + 1, ... of `topic` opened and shown; count 0: until killed.
  MarkWriterProcess(const std::filesystem::path& file, const std::string& topic, std::int64_t first,
                    std::int64_t count);
  ~MarkWriterProcess();  // kills it if it still runs
  MarkWriterProcess(const MarkWriterProcess&) = delete;
  MarkWriterProcess& operator=(const MarkWriterProcess&) = delete;

  // Reads what it tells until it has told `more` marks more, or ended.
  void ReadCommitted(size_t more);
  // Reads what it tells for `time`, or until it ended.
  void ReadCommittedFor(std::chrono::microseconds time);
  // Its exit status; for a signal, 128 plus the signal's number. Reads what it told before.
  int End(int signal = 0);

  const std::set<std::int64_t>& committed() const { return committed_; }

 private:
  bool ReadSome();  // false at the end of its output

  ChildWithOutput child_;
  std::string line_;
  std::set<std::int64_t> committed_;
};

}  // namespace tovrik::test
