// The installed program itself: its start line, its pages, and a clean end on a signal.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/loopback_socket.h"

namespace {

// The server as a child process with its standard output on a pipe.
class BoardProcess {
 public:
  explicit BoardProcess(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TOVRIK_BOARD_EXECUTABLE);
    const tovrik::test::ChildWithOutput board = tovrik::test::SpawnWithOutput(arguments);
    pid_ = board.pid;
    output_ = fdopen(board.output, "r");
  }

  ~BoardProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fclose(output_);
  }

  std::string FirstLine() {
    char line[256] = {};
    if (std::fgets(line, sizeof line, output_) == nullptr) return {};
    return line;
  }

  // The exit status after the signal, or -1 when it did not exit normally.
  int StopWith(int signal) {
    kill(pid_, signal);
    return ExitStatus();
  }

  int ExitStatus() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

TEST(TovrikBoard, AnnouncesItselfServesAndEndsCleanlyOnEachSignal) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const int port = tovrik::test::FreeLoopbackPort();
    BoardProcess board({"--port", std::to_string(port), "--charset", "shift_jis"});
    EXPECT_EQ(board.FirstLine(), "tovrik-board: listening on http://127.0.0.1:" +
                                     std::to_string(port) + " (Shift_JIS)\n");
    httplib::Client client("127.0.0.1", port);
    const httplib::Result result = client.Get(
        "/bbs?.mm=FNNS&action=m&board=1061457&tid=eurjpy&sid=1061457&mid=1&type=date&first=1");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=Shift_JIS");
    EXPECT_EQ(board.StopWith(signal), 0);
  }
}

TEST(TovrikBoard, EndsWithAMessageOnAWrongArgument) {
  BoardProcess board({"--charset", "latin1"});
  EXPECT_EQ(board.FirstLine(), "");
  EXPECT_EQ(board.ExitStatus(), 2);
}

}  // namespace
