// mark_writer FILE TOPIC FIRST COUNT: notes messages FIRST, FIRST + 1, ... of TOPIC opened and
// shown in the store FILE, COUNT of them (0: until killed), and writes each number on standard
// output once its mark is committed. Ends with status 1 and the store's problem on standard
// error when the store fails.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "pages/read_marks.h"
#include "tests/support/mark_writer_process.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: mark_writer FILE TOPIC FIRST COUNT\n", stderr);
    return 2;
  }
  const std::string topicName = argv[2];
  const std::u16string topic(topicName.begin(), topicName.end());
  const std::int64_t first = std::stoll(argv[3]);
  const std::int64_t count = std::stoll(argv[4]);
  tovrik::ReadMarksOpening opening = tovrik::ReadMarks::Open(argv[1]);
  if (!opening.marks || !opening.problem.empty()) {
    std::fprintf(stderr, "%s\n", opening.problem.c_str());
    return 1;
  }
  for (std::int64_t number = first; count == 0 || number < first + count; ++number) {
    opening.marks->NoteOpened(tovrik::test::kWrittenBoard, topic, number);
    opening.marks->NoteShown(tovrik::test::kWrittenBoard, topic, number);
    if (const std::string problem = opening.marks->TakeProblem(); !problem.empty()) {
      std::fprintf(stderr, "%s\n", problem.c_str());
      return 1;
    }
    // Unbuffered: a number read by the parent is a mark committed before it.
    const std::string line = std::to_string(number) + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return 1;
    }
  }
  return 0;
}
