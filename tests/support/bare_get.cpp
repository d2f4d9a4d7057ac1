/*
 * Fetches a page with one blocking libcurl transfer and discards the body. Both ways of calling it
 * share the same options and checks and differ in how long the handle lives: a handle dropped
 * after one GET, or one kept so that its connection can be used again. Failures are thrown with
 * the address in the message.
 */
#include "tests/support/bare_get.h"

#include <dlfcn.h>

#include <stdexcept>

#include "net/curl_library.h"

namespace tovrik::test {
namespace {

// Must report the full size as taken; libcurl ends the transfer with a write error on a smaller
// number.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// The viewer never blocks in libcurl, so its loader leaves this one out.
decltype(&curl_easy_perform) EasyPerform() {
  static const auto perform = [] {
    // Has to come first: RTLD_NOLOAD finds only a library that is already loaded, so the function
    // comes from the same libcurl as the rest.
    Curl();
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
    void* found = library != nullptr ? dlsym(library, "curl_easy_perform") : nullptr;
    if (found == nullptr) throw std::runtime_error("libcurl.so.4 has no curl_easy_perform");
    return reinterpret_cast<decltype(&curl_easy_perform)>(found);
  }();
  return perform;
}

void Perform(CURL* handle, const std::string& url) {
  const CurlLibrary& curl = Curl();
  curl.easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, Discard);
  const CURLcode code = EasyPerform()(handle);
  if (code != CURLE_OK) {
    throw std::runtime_error("BareGet of " + url + ": " + curl.easy_strerror(code));
  }
  long status = 0;
  curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // libcurl reports success for a transfer that ended in a 404, so the status needs its own check.
  if (status < 200 || status > 299) {
    throw std::runtime_error("BareGet of " + url + ": status " + std::to_string(status));
  }
}

EasyHandle NewHandle() {
  EasyHandle handle(Curl().easy_init());
  if (!handle) throw std::runtime_error("BareGet: no libcurl handle");
  return handle;
}

}  // namespace

void BareGet(const std::string& url) { Perform(NewHandle().get(), url); }

struct KeptGet::Handle {
  EasyHandle easy = NewHandle();
};

KeptGet::KeptGet() : handle_(std::make_unique<Handle>()) {}
KeptGet::~KeptGet() = default;

std::chrono::microseconds KeptGet::Get(const std::string& url) {
  Perform(handle_->easy.get(), url);
  curl_off_t microseconds = 0;
  Curl().easy_getinfo(handle_->easy.get(), CURLINFO_TOTAL_TIME_T, &microseconds);
  return std::chrono::microseconds(microseconds);
}

}  // namespace tovrik::test
