#pragma once
// What a child process has used so far, from /proc: for tests and benchmarks that act once a
// server is busy, or report what it cost.

#include <sys/types.h>

#include <chrono>

namespace tovrik::test {

// User and system time of `pid` itself; zero once it has no /proc entry.
std::chrono::milliseconds ProcessorTime(pid_t pid);
// The most resident memory `pid` has had (VmHWM), in megabytes; zero once it has no entry.
double PeakResidentMegabytes(pid_t pid);

}  // namespace tovrik::test
