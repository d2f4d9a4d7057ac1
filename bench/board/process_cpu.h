#pragma once
// The processor time a process and its children have used so far, from /proc: what a server
// costs the machine for the requests it answered.

#include <sys/types.h>

namespace tovrik::bench {

// User and system time, in seconds, of `pid` and of its live children (nginx's workers).
// Throws std::runtime_error when `pid` has no /proc entry.
double CpuSecondsWithChildren(pid_t pid);

}  // namespace tovrik::bench
