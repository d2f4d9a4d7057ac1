#include "bench/board/wrk_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/child_process.h"

namespace tovrik::bench {
namespace {

// wrk's threads share the connections; more than 4 would take cores from the servers.
constexpr int kMaxWrkThreads = 4;

std::string Output(const std::vector<std::string>& arguments) {
  const test::ChildWithOutput wrk = test::SpawnWithOutput(arguments);
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(wrk.output, buffer, sizeof buffer)) > 0) text.append(buffer, got);
  close(wrk.output);
  int status = 0;
  waitpid(wrk.pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("RunWrk: wrk failed:\n" + text);
  }
  return text;
}

// wrk writes a time as a number and its unit: "83.00us", "8.56ms", "1.20s".
double Milliseconds(const std::string& time) {
  std::size_t unit = 0;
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
  WrkLoad load{url, connections, seconds, {}, {}};
  if (!acceptEncoding.empty()) load.headers.push_back("Accept-Encoding: " + acceptEncoding);
  return RunWrk(load);
}

LoadFigures RunWrk(const WrkLoad& load) {
  std::vector<std::string> arguments = {
      kWrkProgram, "-t" + std::to_string(std::min(load.connections, kMaxWrkThreads)),
      "-c" + std::to_string(load.connections), "-d" + std::to_string(load.seconds) + "s",
      "--latency"};
  for (const std::string& header : load.headers) {
    arguments.push_back("-H");
    arguments.push_back(header);
  }
  if (!load.script.empty()) {
    arguments.push_back("-s");
    arguments.push_back(load.script);
  }
  arguments.push_back(load.url);
  return ReadFigures(Output(arguments));
}

std::string PathsScript(const std::string& pathsFile) {
  return "local paths = {}\n"
         "for line in io.lines(\"" +
         pathsFile +
         "\") do paths[#paths + 1] = line end\n"
         "local threads = 0\n"
         "function setup(thread)\n"
         "  thread:set(\"position\", threads * 7919)\n"
         "  threads = threads + 1\n"
         "end\n"
         "function request()\n"
         "  position = position + 1\n"
         "  return wrk.format(nil, paths[position % #paths + 1])\n"
         "end\n";
}

}  // namespace tovrik::bench
