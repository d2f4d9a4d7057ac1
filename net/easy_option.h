#pragma once
// Setting an option of a libcurl easy handle; a refusal means this libcurl cannot do what the
// viewer needs of it.

#include <curl/curl.h>

#include <string>

#include "net/curl_library.h"
#include "net/transfer_error.h"

namespace tovrik {

template <typename Value>
void SetOption(CURL* easy, CURLoption option, Value value) {
  const CURLcode code = Curl().easy_setopt(easy, option, value);
  if (code != CURLE_OK) {
    throw HttpClientUnavailable("libcurl refused option " + std::to_string(option) + ": " +
                                Curl().easy_strerror(code));
  }
}

}  // namespace tovrik
