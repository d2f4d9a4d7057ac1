#pragma once
// One HTTP GET that blocks until it is done, on a session of its own (a new connection each
// time): the window's transfer driven by poll(2), for tests and benchmarks without an event
// loop of their own.

#include <string>

#include "net/http_transfer.h"

namespace tovrik::test {

// Follows redirects to http and https only. Any status is returned; failures throw
// TransferError.
HttpResponse HttpGet(const std::string& url, const FetchLimits& limits);

}  // namespace tovrik::test
