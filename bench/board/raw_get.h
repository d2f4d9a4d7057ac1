#pragma once
// One GET on a connection of its own, the bytes as they come (not decoded), for the load
// benchmarks' checks around their wrk runs.

#include <string>
#include <vector>

namespace tovrik::bench {

struct RawAnswer {
  long status = 0;
  long headBytes = 0;
  std::string body;
  std::string contentType;
  std::string contentEncoding;
  std::string etag;
};

// fields: sent as they are ("Name: value"). Throws std::runtime_error naming the address when
// the transfer fails; any status is an answer.
RawAnswer RawGet(const std::string& url, const std::vector<std::string>& fields);

}  // namespace tovrik::bench
