#pragma once
// One run of Debian's wrk on 127.0.0.1: kept-alive connections asking for one address (or the
// addresses a script of wrk's hands them) for a fixed time, and the figures it reports.

#include <string>
#include <vector>

namespace tovrik::bench {

inline constexpr const char* kWrkProgram = "/usr/bin/wrk";
// The longest run, in seconds, that the load benchmarks take from their command line.
inline constexpr int kMaxWrkSeconds = 60;

// A target as the load benchmarks print it.
inline const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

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

struct WrkLoad {
  std::string url;  // with a script, the server's; the script chooses each request's path
  int connections = 1;
  int seconds = 1;
  std::vector<std::string> headers;  // "Name: value", sent with every request
  std::string script;                // a Lua file of wrk's; empty: none
};

LoadFigures RunWrk(const WrkLoad& load);

// A script for wrk that asks for each line of pathsFile in turn, each of wrk's threads from
// another place in the list, so that every path is asked for about as often.
std::string PathsScript(const std::string& pathsFile);

}  // namespace tovrik::bench
