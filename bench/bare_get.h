#pragma once
// The least any viewer must do for a page: one libcurl GET on a fresh handle and connection,
// asking for gzip as the viewer does, the body thrown away. It calls the libcurl that the
// viewer loads on its first fetch, so a benchmark process starts without it as the viewer does.

#include <string>

namespace tovrik::bench {

// Throws std::runtime_error naming the address when the transfer fails or the status is not 2xx.
void BareGet(const std::string& url);

}  // namespace tovrik::bench
