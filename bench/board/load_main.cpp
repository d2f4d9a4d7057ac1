/*
 * Guards a benchmark's start, then calls its own function between libcurl's global setup and
 * cleanup, turning what it returns or throws into the exit status.
 */
#include "bench/board/load_main.h"

#include <curl/curl.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>

#include "bench/board/wrk_run.h"
#include "bench/support/environment.h"
#include "board/server/descriptor_limit.h"
#include "tests/support/nginx_process.h"

namespace tovrik::bench {

int LoadBenchMain(const LoadBench& bench, int argc, char** argv,
                  const std::function<int(int seconds, int argc, char** argv)>& run) {
  PrepareEnvironment();
  // wrk's 1,000 connections, the slow clients' sockets and the servers started from here need
  // more than the usual 1,024 descriptors.
  RaiseDescriptorLimit();
  // Looked at before the command line is read, so a missing program gives status 1 even when
  // SECONDS is wrong too.
  if (!std::filesystem::exists(kWrkProgram) || !std::filesystem::exists(test::kNginxProgram)) {
    std::cerr << bench.name << " needs " << kWrkProgram << " and " << test::kNginxProgram
              << ": apt-get install " << bench.packages << "\n";
    return 1;
  }
  // atoi gives 0 for text that does not begin with a number, so "list" as SECONDS fails the range
  // check and ends with status 2.
  const int seconds = argc > 1 ? std::atoi(argv[1]) : bench.defaultSeconds;
  if (seconds < 1 || seconds > kMaxWrkSeconds) {
    std::cerr << "usage: " << bench.name << " " << bench.arguments << "; SECONDS per run, 1 to "
              << kMaxWrkSeconds << "\n";
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Stays 1 when run throws; catching here also lets curl_global_cleanup run after a failure.
  int status = 1;
  try {
    status = run(seconds, argc, argv);
  } catch (const std::exception& error) {
    std::cerr << bench.name << ": " << error.what() << "\n";
  }
  curl_global_cleanup();
  return status;
}

}  // namespace tovrik::bench
