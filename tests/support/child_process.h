#pragma once
// A program that a test or benchmark starts as a child process, its standard output on a pipe
// for the caller to read.

#include <sys/types.h>

#include <string>
#include <vector>

namespace tovrik::test {

struct ChildWithOutput {
  pid_t pid = -1;
  int output = -1;  // the pipe's read end; the caller closes it
};

// arguments: the program's path first. The child takes SIGINT and SIGTERM at their defaults,
// whatever the caller ignores. Throws std::runtime_error naming the program.
ChildWithOutput SpawnWithOutput(const std::vector<std::string>& arguments);

}  // namespace tovrik::test
