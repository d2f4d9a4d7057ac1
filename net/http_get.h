#pragma once
// One blocking HTTP GET on a fresh libcurl handle, with limits so a dead server cannot hang it.

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace tovrik {

struct FetchLimits {
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds stallTimeout{30'000};  // no byte for this long fails the transfer
  // The whole transfer, redirects included: a server that trickles a byte now and then would
  // otherwise hold the window for ever.
  std::chrono::milliseconds totalTimeout{120'000};
  std::size_t maxBodyBytes = std::size_t{32} << 20;
  long maxRedirects = 5;
};

struct HttpResponse {
  long status = 0;
  std::string contentType;  // the Content-Type header of the last response, or empty
  std::string body;         // as received, decompressed
};

// libcurl could not be loaded, or could not make a handle.
class HttpClientUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The transfer failed: no connection, a time-out, a broken or oversized body, a bad address.
// what() holds libcurl's message and the address.
class TransferError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Follows redirects to http and https only. Any status is returned; failures throw.
HttpResponse HttpGet(const std::string& url, const FetchLimits& limits);

}  // namespace tovrik
