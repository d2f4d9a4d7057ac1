#include "net/connection_options.h"

#include "net/curl_library.h"
#include "net/easy_option.h"

namespace tovrik {

void SetConnectionOptions(CURL* easy, std::chrono::milliseconds connectTimeout) {
  SetOption(easy, CURLOPT_NOSIGNAL, 1L);
  // Dropping a transfer that is still resolving a name leaves libcurl's resolver thread to end
  // on its own, instead of waiting for it.
  SetOption(easy, CURLOPT_QUICK_EXIT, 1L);
  SetOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  SetOption(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
  // Debian's libcurl names both the system's certificate bundle and its folder; libcurl keeps
  // the store it builds on the multi handle only when it comes from the bundle alone, and the
  // bundle holds every certificate of the folder.
  const char* bundle = nullptr;
  if (Curl().easy_getinfo(easy, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle != nullptr) {
    SetOption(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
}

}  // namespace tovrik
