#include "bench/board_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/loopback_socket.h"

extern char** environ;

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
    if (TryStart(program, test::FreeLoopbackPort())) return;
  }
  throw std::runtime_error("BoardProcess: " + program + " did not start listening");
}

BoardProcess::~BoardProcess() { Stop(); }

bool BoardProcess::TryStart(const std::string& program, int port) {
  int output[2];
  if (pipe(output) != 0) throw std::runtime_error("BoardProcess: pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  const std::string portText = std::to_string(port);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--port"),
                  const_cast<char*>(portText.c_str()), nullptr};
  const int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  if (error != 0) {
    close(output[0]);
    throw std::runtime_error("BoardProcess: cannot start " + program + ": " + std::strerror(error));
  }
  const std::string line = FirstLine(output[0]);
  close(output[0]);
  if (line.find("listening") != std::string::npos) {
    port_ = port;
    return true;
  }
  Stop();
  return false;
}

void BoardProcess::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace tovrik::bench
