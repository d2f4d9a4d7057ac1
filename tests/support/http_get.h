#pragma once
// One HTTP GET that blocks until it is done, on a session of its own (a new connection each
// time): the window's transfer driven by poll(2), for tests and benchmarks without an event
// loop of their own.

#include <functional>
#include <string>

#include "net/http_transfer.h"

namespace tovrik::test {

// Follows redirects to http and https only. Any status is returned; failures throw
// HttpClientUnavailable or TransferError.
HttpResponse HttpGet(const std::string& url, const FetchLimits& limits);

// The same on a session that first gets ready ahead for `url`, as the window does once shown;
// the GET starts once `ready` returns.
HttpResponse HttpGetAfterConnectionAhead(const std::string& url, const FetchLimits& limits,
                                         const std::function<void()>& ready);

}  // namespace tovrik::test
