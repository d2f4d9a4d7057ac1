#pragma once
// libcurl builds its certificate store from the system's bundle on a multi handle's first https
// connection, tens of milliseconds, and keeps it on that handle for the later ones. Beginning a
// handshake with a listener of our own on 127.0.0.1 builds it ahead, on the thread of the
// connection ahead, with not a byte sent to the board: the handle then serves the window.

#include <chrono>

#include "net/curl_library.h"

namespace tovrik {

// A multi handle holding the store, which the transfers of the window then verify against;
// null when it could not be made within `limit`, or when libcurl's TLS library is not OpenSSL,
// the one known to keep it.
MultiHandle MultiWithCertificateStore(std::chrono::milliseconds limit);

// Debian's libcurl names both the system's certificate bundle and its folder of certificates;
// libcurl keeps the store it builds only when it comes from the bundle alone, and the bundle
// holds every certificate of the folder.
CURLcode UseBundleAlone(CURL* easy);

}  // namespace tovrik
