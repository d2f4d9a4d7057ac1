#pragma once
// The number of files the process may open, raised as far as the system lets it: each open
// connection takes one.

#include <cstddef>

namespace tovrik {

// Raises the soft RLIMIT_NOFILE to the hard one and returns the new soft limit.
std::size_t RaiseDescriptorLimit();

}  // namespace tovrik
