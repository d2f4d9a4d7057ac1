/*
 * Starts a server child on a free loopback port and judges by its first output line whether it
 * listens. Stop ends the child after a failed start and on destruction.
 */
#include "bench/board_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/child_process.h"
#include "tests/support/loopback_socket.h"

namespace tovrik::bench {
namespace {

// The server's first line of output, or empty when it ended without one.
std::string FirstLine(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

}  // namespace

BoardProcess::BoardProcess(const std::string& program) {
  constexpr int kAttempts = 5;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Another process may take the port before the child binds it, so each attempt asks for a port
    // afresh.
    if (TryStart(program, test::FreeLoopbackPort())) return;
  }
  throw std::runtime_error("BoardProcess: " + program + " did not start listening");
}

BoardProcess::~BoardProcess() { Stop(); }

bool BoardProcess::TryStart(const std::string& program, int port) {
  const test::ChildWithOutput board =
      test::SpawnWithOutput({program, "--port", std::to_string(port)});
  pid_ = board.pid;
  const std::string line = FirstLine(board.output);
  close(board.output);
  if (line.find("listening") != std::string::npos) {
    port_ = port;
    return true;
  }
  Stop();
  return false;
}

void BoardProcess::Stop() {
  // kill with 0 or -1 would signal a whole group of processes.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Waiting reaps the child, so no zombie stays behind.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace tovrik::bench
