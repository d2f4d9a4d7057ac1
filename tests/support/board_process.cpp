/*
 * Runs the board program as a child process and reads its output through a pipe. One class owns a
 * single process and its pipe, a second retries on free ports until the board says it listens, and
 * a function runs the program to its end through the shell. Waiting for the process clears the
 * stored process id, so the destructor kills only a child that has not been waited for.
 */
#include "tests/support/board_process.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>

#include <memory>
#include <stdexcept>
#include <utility>

#include "tests/support/child_process.h"
#include "tests/support/loopback_socket.h"

namespace tovrik::test {

BoardProcess::BoardProcess(std::vector<std::string> arguments, std::vector<std::string> launcher) {
  arguments.insert(arguments.begin(), TOVRIK_BOARD_EXECUTABLE);
  // Inserted last to stand first: the launcher and its arguments, then the board, then the board's
  // own arguments.
  arguments.insert(arguments.begin(), launcher.begin(), launcher.end());
  const ChildWithOutput board = SpawnWithOutput(arguments);
  pid_ = board.pid;
  output_ = fdopen(board.output, "r");
}

BoardProcess::~BoardProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  fclose(output_);
}

std::string BoardProcess::FirstLine() {
  // Holds up to 255 characters, with the line break kept if it fits; no output before the end
  // gives "".
  char line[256] = {};
  if (std::fgets(line, sizeof line, output_) == nullptr) return {};
  return line;
}

int BoardProcess::StopWith(int signal) {
  kill(pid_, signal);
  return ExitStatus();
}

// Blocks until the program ends. A program ended by a signal it did not handle gives -1.
int BoardProcess::ExitStatus() {
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// The first core this process may run on.
int FirstCore() {
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 0;
  for (int core = 0; core < CPU_SETSIZE; ++core) {
    if (CPU_ISSET(core, &cores)) return core;
  }
  return 0;
}

}  // namespace

ListeningBoard::ListeningBoard() : ListeningBoard(std::vector<std::string>{}) {}

ListeningBoard::ListeningBoard(int descriptors)
    : ListeningBoard(std::vector<std::string>{
          "/usr/bin/prlimit", "--nofile=" + std::to_string(descriptors), "/usr/bin/taskset",
          "--cpu-list", std::to_string(FirstCore())}) {}

ListeningBoard::ListeningBoard(const std::vector<std::string>& launcher) {
  constexpr int kAttempts = 5;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int port = FreeLoopbackPort();
    auto process = std::make_unique<BoardProcess>(
        std::vector<std::string>{"--port", std::to_string(port)}, launcher);
    // On any other first line, or none, the process is destroyed and so killed at the end of this
    // pass, and the next attempt chooses a port anew.
    if (process->FirstLine().find("listening") != std::string::npos) {
      process_ = std::move(process);
      port_ = port;
      return;
    }
  }
  throw std::runtime_error("tovrik-board did not listen on any of " + std::to_string(kAttempts) +
                           " free ports");
}

Ending RunToEnd(const std::vector<std::string>& arguments) {
  std::string command = "'" TOVRIK_BOARD_EXECUTABLE "'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  // Both outputs share one pipe, which keeps them in the order written.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("RunToEnd: cannot run " + command);
  Ending ending;
  char chunk[4096];
  std::size_t size = 0;
  while ((size = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) ending.output.append(chunk, size);
  const int status = pclose(pipe);
  ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ending;
}

}  // namespace tovrik::test
