// Viewers as processes of their own on one store: two writing at once, and one killed while
// it writes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pages/read_marks.h"
#include "tests/support/child_process.h"
#include "tests/support/mark_writer.h"
#include "tests/support/temp_folder.h"

namespace tovrik {
namespace {

using Numbers = std::set<std::int64_t>;

class MarkWriter {
 public:
  MarkWriter(const std::filesystem::path& file, const std::string& topic, std::int64_t first,
             std::int64_t count)
      : child_(test::SpawnWithOutput({TOVRIK_MARK_WRITER, file.string(), topic,
                                      std::to_string(first), std::to_string(count)})) {}
  ~MarkWriter() {
    if (child_.pid > 0) End(SIGKILL);
    close(child_.output);
  }
  MarkWriter(const MarkWriter&) = delete;
  MarkWriter& operator=(const MarkWriter&) = delete;

  // Reads the numbers it has committed until it has told `atLeast` more, or ended.
  void ReadCommitted(size_t atLeast) {
    const size_t wanted = committed_.size() + atLeast;
    char buffer[256];
    while (committed_.size() < wanted) {
      const ssize_t got = read(child_.output, buffer, sizeof buffer);
      if (got <= 0) return;
      for (ssize_t i = 0; i < got; ++i) {
        if (buffer[i] != '\n') {
          line_ += buffer[i];
          continue;
        }
        committed_.insert(std::stoll(line_));
        line_.clear();
      }
    }
  }

  // Its exit status; a signal's number plus 128.
  int End(int signal = 0) {
    if (signal != 0) kill(child_.pid, signal);
    int status = 0;
    waitpid(child_.pid, &status, 0);
    child_.pid = -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }

  const Numbers& committed() const { return committed_; }

 private:
  test::ChildWithOutput child_;
  std::string line_;
  Numbers committed_;
};

Numbers Range(std::int64_t first, std::int64_t count) {
  Numbers numbers;
  for (std::int64_t n = first; n < first + count; ++n) numbers.insert(n);
  return numbers;
}

TEST(ReadMarksProcessesTest, TwoViewersWritingAtOnceKeepEachOthersMarks) {
  const test::TempFolder folder;
  // Neither finds a store yet: both make it at once.
  const std::filesystem::path file = folder.path() / "tovrik" / "read-marks.sqlite";
  constexpr int kEach = 300;
  MarkWriter first(file, "usdjpy", 1, kEach);
  MarkWriter second(file, "usdjpy", 1'001, kEach);
  MarkWriter elsewhere(file, "eurjpy", 1, kEach);
  for (MarkWriter* writer : {&first, &second, &elsewhere}) {
    writer->ReadCommitted(kEach);
    EXPECT_EQ(writer->End(), 0);
  }

  ReadMarksOpening opening = ReadMarks::Open(file);
  ASSERT_TRUE(opening.marks) << opening.problem;
  Numbers both = Range(1, kEach);
  both.merge(Range(1'001, kEach));
  EXPECT_EQ(opening.marks->Opened(test::kWrittenBoard, u"usdjpy"), both);
  EXPECT_EQ(opening.marks->NewestShown(test::kWrittenBoard, u"usdjpy"), 1'000 + kEach);
  EXPECT_EQ(opening.marks->Opened(test::kWrittenBoard, u"eurjpy"), Range(1, kEach));
}

TEST(ReadMarksProcessesTest, AKillWhileWritingLosesNoCommittedMarkAndTheStoreOpens) {
  const test::TempFolder folder;
  const std::filesystem::path file = folder.path() / "read-marks.sqlite";
  Numbers committed;
  std::int64_t next = 1;
  for (int run = 0; run < 20; ++run) {
    MarkWriter writer(file, "usdjpy", next, 0);
    writer.ReadCommitted(1 + run % 7 * 5);  // killed after a different number each run
    EXPECT_EQ(writer.End(SIGKILL), 128 + SIGKILL);
    committed.merge(Numbers(writer.committed()));
    next = *committed.rbegin() + 2;  // past the one that may have been committed untold

    ReadMarksOpening opening = ReadMarks::Open(file);
    ASSERT_TRUE(opening.marks) << "run " << run << ": " << opening.problem;
    EXPECT_EQ(opening.problem, "") << "run " << run;
    const Numbers opened = opening.marks->Opened(test::kWrittenBoard, u"usdjpy");
    for (const std::int64_t number : committed) {
      ASSERT_EQ(opened.count(number), 1u) << "run " << run << ": " << number << " lost";
    }
    EXPECT_GE(opening.marks->NewestShown(test::kWrittenBoard, u"usdjpy"), *committed.rbegin());
  }
}

}  // namespace
}  // namespace tovrik
