#pragma once
// The least any viewer must do for a page: one libcurl GET asking for gzip as the viewer does,
// the body thrown away, on a new connection (BareGet) or on one kept from the GET before
// (KeptGet). Both call the libcurl that the viewer loads on its first fetch, so a benchmark
// process starts without it as the viewer does.

#include <chrono>
#include <memory>
#include <string>

namespace tovrik::test {

// Throws std::runtime_error naming the address when the transfer fails or the status is not 2xx.
void BareGet(const std::string& url);

// One libcurl handle whose connection stays open from one GET to the next.
class KeptGet {
 public:
  KeptGet();
  ~KeptGet();
  KeptGet(const KeptGet&) = delete;
  KeptGet& operator=(const KeptGet&) = delete;

  // As BareGet, on the kept connection when it is to the same server; gives libcurl's own
  // time of the transfer, from its start to the last byte.
  std::chrono::microseconds Get(const std::string& url);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace tovrik::test
