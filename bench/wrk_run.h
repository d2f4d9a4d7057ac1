#pragma once
// One run of Debian's wrk on 127.0.0.1: kept-alive connections asking for one address for a
// fixed time, and the figures it reports.

#include <string>

namespace tovrik::bench {

inline constexpr const char* kWrkProgram = "/usr/bin/wrk";

struct LoadFigures {
  double requestsPerSecond = 0;
  double medianMs = 0;
  double p99Ms = 0;
  std::string faults;  // wrk's socket errors and non-2xx answers, empty when there were none
};

// acceptEncoding: sent as the Accept-Encoding header unless empty. Throws std::runtime_error
// when wrk cannot run or reports no figures.
LoadFigures RunWrk(const std::string& url, int connections, int seconds,
                   const std::string& acceptEncoding);

}  // namespace tovrik::bench
