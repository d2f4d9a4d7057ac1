#pragma once
// tovrik-board itself as a child process, for what only the real program shows (its output,
// its exit status, its connections) and for the benchmarks that measure it.

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tovrik::test {

class BoardProcess {
 public:
  // Starts the program with `arguments`, its standard output on a pipe; through `launcher`
  // when given, a program and its arguments that run the board in turn (as prlimit does).
  explicit BoardProcess(std::vector<std::string> arguments, std::vector<std::string> launcher = {});
  ~BoardProcess();  // kills it if it still runs
  BoardProcess(const BoardProcess&) = delete;
  BoardProcess& operator=(const BoardProcess&) = delete;

  std::string FirstLine();
  // The exit status after the signal, or -1 when it did not exit normally.
  int StopWith(int signal);
  int ExitStatus();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

// The board on a free port with the sample board, once it says it listens; on another when
// the port was taken between the choice and the start. Throws std::runtime_error when it does
// not start.
class ListeningBoard {
 public:
  ListeningBoard();
  // With at most `descriptors` open files (its hard limit too), on one event loop, so that its
  // own descriptors are few whatever the machine.
  explicit ListeningBoard(int descriptors);
  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  pid_t pid() const { return process_->pid(); }
  // The exit status after the signal, or -1 when it did not exit normally.
  int StopWith(int signal) { return process_->StopWith(signal); }

 private:
  explicit ListeningBoard(const std::vector<std::string>& launcher);
  std::unique_ptr<BoardProcess> process_;
  int port_ = -1;
};

struct Ending {
  int status = -1;
  std::string output;  // standard output and error, in the order written
};

// Runs the program with `arguments` to its end.
Ending RunToEnd(const std::vector<std::string>& arguments);

}  // namespace tovrik::test
