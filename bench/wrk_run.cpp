/*
 * Runs wrk as a child process and turns its printed report into numbers. RunWrk builds the
 * arguments, Output spawns the program and gathers its standard output through a pipe, and
 * ReadFigures picks the rate, two latency percentiles and fault lines out of that text. A report
 * that lacks one of the three figures ends in an exception, so a returned LoadFigures has them all
 * set.
 */
#include "bench/wrk_run.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace tovrik::bench {
namespace {

// wrk's threads share the connections; more than 4 would take cores from the servers.
constexpr int kMaxWrkThreads = 4;

std::string Output(std::vector<std::string> arguments) {
  int output[2];
  if (pipe(output) != 0) throw std::runtime_error("RunWrk: pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  std::vector<char*> argv;
  // argv borrows the strings' own buffers, so `arguments` must stay unchanged until the spawn; the
  // null pointer ends the list.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, kWrkProgram, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to close before the reading loop: while it is open, read never sees
  // the end of the output and would block after wrk has exited.
  close(output[1]);
  if (error != 0) {
    close(output[0]);
    throw std::runtime_error(std::string("RunWrk: cannot start ") + kWrkProgram + ": " +
                             std::strerror(error));
  }
  // Read to the end before waiting: a child blocked on a full pipe would never exit.
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(output[0], buffer, sizeof buffer)) > 0) text.append(buffer, got);
  close(output[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("RunWrk: wrk failed:\n" + text);
  }
  return text;
}

// wrk writes a time as a number and its unit: "83.00us", "8.56ms", "1.20s".
double Milliseconds(const std::string& time) {
  std::size_t unit = 0;
  // stod leaves in `unit` the index just past the number, so "8.56ms" splits into 8.56 and "ms",
  // and "1.20s" comes out as 1200.
  const double value = std::stod(time, &unit);
  const std::string suffix = time.substr(unit);
  if (suffix == "us") return value / 1000;
  if (suffix == "ms") return value;
  if (suffix == "s") return value * 1000;
  if (suffix == "m") return value * 60000;
  throw std::runtime_error("RunWrk: no time in \"" + time + "\"");
}

LoadFigures ReadFigures(const std::string& text) {
  LoadFigures figures;
  bool rate = false;
  bool median = false;
  bool p99 = false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first;
    std::string second;
    words >> first >> second;
    if (first == "Requests/sec:") {
      figures.requestsPerSecond = std::stod(second);
      rate = true;
    } else if (first == "50%") {
      figures.medianMs = Milliseconds(second);
      median = true;
    } else if (first == "99%") {
      figures.p99Ms = Milliseconds(second);
      p99 = true;
    } else if (first == "Socket" || first == "Non-2xx") {
      // The line has a first word here, so a non-space character is found.
      const std::size_t start = line.find_first_not_of(' ');
      figures.faults += (figures.faults.empty() ? "" : "; ") + line.substr(start);
    }
  }
  if (!rate || !median || !p99) throw std::runtime_error("RunWrk: no figures in:\n" + text);
  return figures;
}

}  // namespace

LoadFigures RunWrk(const std::string& url, int connections, int seconds,
                   const std::string& acceptEncoding) {
  // wrk refuses fewer connections than threads, hence the minimum: 2 connections get 2 threads, 64
  // get 4. Without --latency it prints no percentile lines, and ReadFigures would throw.
  std::vector<std::string> arguments = {
      kWrkProgram, "-t" + std::to_string(std::min(connections, kMaxWrkThreads)),
      "-c" + std::to_string(connections), "-d" + std::to_string(seconds) + "s", "--latency"};
  if (!acceptEncoding.empty()) {
    arguments.push_back("-H");
    arguments.push_back("Accept-Encoding: " + acceptEncoding);
  }
  arguments.push_back(url);
  return ReadFigures(Output(std::move(arguments)));
}

}  // namespace tovrik::bench
