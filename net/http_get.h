#pragma once
// One HTTP GET that blocks until it is done: the event-loop transfer driven by poll(2), for
// callers without an event loop of their own.

#include <string>

#include "net/http_transfer.h"

namespace tovrik {

// Follows redirects to http and https only. Any status is returned; failures throw
// HttpClientUnavailable or TransferError.
HttpResponse HttpGet(const std::string& url, const FetchLimits& limits);

}  // namespace tovrik
