#pragma once
// How the two benchmarks under wrk's load start: what they need checked, their seconds per
// run read from the command line, libcurl set up around the run, and a failure said in one line.

#include <functional>

namespace tovrik::bench {

struct LoadBench {
  const char* name;       // the program's, for its messages
  const char* packages;   // what apt-get installs when wrk or nginx is missing
  const char* arguments;  // the usage line after the name
  int defaultSeconds;
};

// Calls `run` with the seconds per run and the command line; its result is the exit status,
// 2 for a command line that does not read, 1 for what is missing or a failure it throws.
int LoadBenchMain(const LoadBench& bench, int argc, char** argv,
                  const std::function<int(int seconds, int argc, char** argv)>& run);

}  // namespace tovrik::bench
