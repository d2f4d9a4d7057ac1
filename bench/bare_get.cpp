/*
 * Performs one blocking GET through the shared libcurl table and turns a failed transfer or status
 * into an exception; the handle is freed on each way out.
 */
#include "bench/bare_get.h"

#include <memory>
#include <stdexcept>

#include "net/curl_library.h"

namespace tovrik::bench {
namespace {

// libcurl takes any other count than the one it passed as a write error, so the whole block is
// claimed.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

struct EasyDeleter {
  void operator()(CURL* handle) const { Curl().easy_cleanup(handle); }
};

}  // namespace

void BareGet(const std::string& url) {
  const CurlLibrary& curl = Curl();
  std::unique_ptr<CURL, EasyDeleter> handle(curl.easy_init());
  if (!handle) throw std::runtime_error("BareGet: no libcurl handle for " + url);
  curl.easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  curl.easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
  // This also makes libcurl unpack the body, so decompression is part of the cost.
  curl.easy_setopt(handle.get(), CURLOPT_ACCEPT_ENCODING, "gzip");
  curl.easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, Discard);
  const CURLcode code = curl.easy_perform(handle.get());
  if (code != CURLE_OK) {
    throw std::runtime_error("BareGet of " + url + ": " + curl.easy_strerror(code));
  }
  long status = 0;
  curl.easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  // Redirects are not followed by default, so a 301 throws here too.
  if (status < 200 || status > 299) {
    throw std::runtime_error("BareGet of " + url + ": status " + std::to_string(status));
  }
}

}  // namespace tovrik::bench
