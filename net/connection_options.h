#pragma once
// What every libcurl transfer to the board sets about its connection, the transfers of the
// window and the handshake made ahead alike: libcurl reuses a connection only for a transfer
// with the same TLS settings.

#include <curl/curl.h>

#include <chrono>

namespace tovrik {

// Throws HttpClientUnavailable when libcurl refuses one.
void SetConnectionOptions(CURL* easy, std::chrono::milliseconds connectTimeout);

}  // namespace tovrik
