// libcurl on one kept connection, as wan_bench.sh drives it over a delayed link: one GET for each
// address read from standard input, on the same easy handle, gzip asked for as the viewer does;
// prints each transfer's total time in milliseconds, one a line. A failed GET ends the program
// with status 1 and says why.

#include <curl/curl.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

int Fail(const std::string& what) {
  std::cerr << "wan_kept_get: " << what << "\n";
  return 1;
}

}  // namespace

int main() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return Fail("libcurl did not start");
  const std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return Fail("no libcurl handle");
  curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, Discard);
  std::string url;
  while (std::getline(std::cin, url)) {
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    const CURLcode code = curl_easy_perform(handle.get());
    if (code != CURLE_OK) return Fail(url + ": " + curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return Fail(url + ": status " + std::to_string(status));
    curl_off_t microseconds = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_TOTAL_TIME_T, &microseconds);
    std::printf("%.3f\n", static_cast<double>(microseconds) / 1e3);
    std::fflush(stdout);
  }
  return 0;
}
