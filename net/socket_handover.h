#pragma once
// A TCP connection opened ahead, handed to the libcurl transfer that opens a connection to the
// same peer, with the address it reached in libcurl's DNS cache so that libcurl neither
// resolves the name again nor picks another address. Every other socket libcurl opens is
// opened as it would be, closed on exec.

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "net/connection_ahead.h"

namespace tovrik {

class SocketHandover {
 public:
  SocketHandover() = default;
  // Closes the connection ahead unless libcurl took it; the easy handle must be gone by now.
  ~SocketHandover();
  SocketHandover(const SocketHandover&) = delete;
  SocketHandover& operator=(const SocketHandover&) = delete;

  // Sets the socket callbacks of `easy`, and for a connection ahead its DNS entry; once only.
  // Throws HttpClientUnavailable.
  void Install(CURL* easy, std::optional<ConnectedSocket> ahead);

  struct Callbacks;

 private:
  struct ListDeleter {
    void operator()(curl_slist* list) const;
  };

  std::optional<ConnectedSocket> ahead_;
  int handed_ = -1;
  std::unique_ptr<curl_slist, ListDeleter> resolved_;
};

}  // namespace tovrik
