/*
 * Starts a program with posix_spawn and hands back its pid and the read end of a pipe that
 * receives its standard output. The pipe is made first, and on failure both its ends are closed
 * before the exception leaves.
 */
#include "tests/support/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tovrik::test {

ChildWithOutput SpawnWithOutput(const std::vector<std::string>& arguments) {
  // An empty list throws std::out_of_range here, before anything is opened.
  const std::string& program = arguments.at(0);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("SpawnWithOutput: pipe for " + program);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  // Ignored signals stay ignored across exec, so without this a caller ignoring SIGINT would start
  // a child that SIGINT cannot end.
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ChildWithOutput child;
  const int error =
      posix_spawn(&child.pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // While this process held a write end, the reader would never see end of file.
  close(pipeEnds[1]);
  if (error != 0) {
    close(pipeEnds[0]);
    throw std::runtime_error("SpawnWithOutput: cannot start " + program + ": " +
                             std::strerror(error));
  }
  child.output = pipeEnds[0];
  return child;
}

}  // namespace tovrik::test
