// Viewers as processes of their own on one store: two writing at once, and one killed while
// it writes.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "pages/read_marks.h"
#include "tests/support/mark_writer_process.h"
#include "tests/support/temp_folder.h"

namespace tovrik {
namespace {

using Numbers = std::set<std::int64_t>;

// The numbers from first up to but not including first + count: Range(1, 3) is {1, 2, 3}, and a
// count of 0 gives an empty set.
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
  test::MarkWriterProcess first(file, "usdjpy", 1, kEach);
  // Same topic as the first writer but separate numbers, 1 to 300 against 1001 to 1300, so a mark
  // lost by either one shows up as a gap.
  test::MarkWriterProcess second(file, "usdjpy", 1'001, kEach);
  test::MarkWriterProcess elsewhere(file, "eurjpy", 1, kEach);
  for (test::MarkWriterProcess* writer : {&first, &second, &elsewhere}) {
    writer->ReadCommitted(kEach);
    EXPECT_EQ(writer->End(), 0);
  }

  ReadMarksOpening opening = ReadMarks::Open(file);
  ASSERT_TRUE(opening.marks) << opening.problem;
  // 600 numbers in one topic, which must stay within kMostOpenedPerTopic or the lowest would be
  // dropped.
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
    test::MarkWriterProcess writer(file, "usdjpy", next, 0);
    // Evaluated as 1 + ((run % 7) * 5): 1, 6, 11 and so on to 31, then 1 again at run 7. It is at
    // least 1, so committed is not empty when rbegin is read below.
    writer.ReadCommitted(1 + run % 7 * 5);  // killed after a different number each run
    EXPECT_EQ(writer.End(SIGKILL), 128 + SIGKILL);
    committed.merge(Numbers(writer.committed()));
    // If 6 was the last number reported, 7 may be in the store unreported, so the next run starts
    // at 8.
    next = *committed.rbegin() + 2;  // past the one that may have been committed untold

    ReadMarksOpening opening = ReadMarks::Open(file);
    ASSERT_TRUE(opening.marks) << "run " << run << ": " << opening.problem;
    EXPECT_EQ(opening.problem, "") << "run " << run;
    const Numbers opened = opening.marks->Opened(test::kWrittenBoard, u"usdjpy");
    // Looks for the reported numbers only, since the store may also hold one that was committed
    // just before the kill. The newest shown is compared with "at least" for the same reason.
    for (const std::int64_t number : committed) {
      ASSERT_EQ(opened.count(number), 1u) << "run " << run << ": " << number << " lost";
    }
    EXPECT_GE(opening.marks->NewestShown(test::kWrittenBoard, u"usdjpy"), *committed.rbegin());
  }
}

}  // namespace
}  // namespace tovrik
