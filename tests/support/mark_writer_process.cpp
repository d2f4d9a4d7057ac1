/*
 * Starts the writer, turns the lines it prints into a set of numbers, and reaps it. The reading
 * methods share ReadSome, which blocks for output and keeps an unfinished line for the next call.
 * The destructor ends the child before it closes the output, because End still drains it.
 */
#include "tests/support/mark_writer_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovrik::test {

MarkWriterProcess::MarkWriterProcess(const std::filesystem::path& file, const std::string& topic,
                                     std::int64_t first, std::int64_t count)
    : child_(SpawnWithOutput({TOVRIK_MARK_WRITER_EXECUTABLE, file.string(), topic,
                              std::to_string(first), std::to_string(count)})) {}

MarkWriterProcess::~MarkWriterProcess() {
  if (child_.pid > 0) End(SIGKILL);
  close(child_.output);
}

bool MarkWriterProcess::ReadSome() {
  char buffer[4096];
  const ssize_t got = read(child_.output, buffer, sizeof buffer);
  if (got <= 0) return false;
  for (ssize_t i = 0; i < got; ++i) {
    if (buffer[i] != '\n') {
      // A read may stop inside a number: "12" and then "3\n" still give 123, and a line cut short
      // by a kill is never counted.
      line_ += buffer[i];
      continue;
    }
    committed_.insert(std::stoll(line_));
    line_.clear();
  }
  return true;
}

void MarkWriterProcess::ReadCommitted(size_t more) {
  const size_t wanted = committed_.size() + more;
  while (committed_.size() < wanted && ReadSome()) {
  }
}

void MarkWriterProcess::ReadCommittedFor(std::chrono::microseconds time) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + time;
  for (auto now = Clock::now(); now < until; now = Clock::now()) {
    pollfd output{child_.output, POLLIN, 0};
    // Rounded up: 300 microseconds cut to 0 ms would make poll spin until the time is over.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    if (poll(&output, 1, static_cast<int>(left.count())) > 0 && !ReadSome()) return;
  }
}

int MarkWriterProcess::End(int signal) {
  if (signal != 0) kill(child_.pid, signal);
  int status = 0;
  waitpid(child_.pid, &status, 0);
  // Tells the destructor that the child is already reaped.
  child_.pid = -1;
  while (ReadSome()) {
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace tovrik::test
