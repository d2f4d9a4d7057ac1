#pragma once
// The least any viewer must do for a page: one libcurl GET on a fresh handle and connection,
// the body thrown away.

#include <string>

namespace tovrik::bench {

// Throws std::runtime_error naming the address when the transfer fails or the status is not 2xx.
void BareGet(const std::string& url);

}  // namespace tovrik::bench
