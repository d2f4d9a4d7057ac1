#pragma once
// The connection to the board made before the first choice needs it, on a thread of its own so
// that neither the window's first paint nor its End waits for it: libcurl loaded, the name
// resolved, the TCP connection opened and, for an https board, the TLS handshake made on the
// multi handle the window then takes. It fails silently: the choice that needs the board
// reports what is wrong with it.

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "net/curl_library.h"

namespace tovrik {

struct ConnectedSocket {
  int socket = -1;
  sockaddr_storage peer{};
  socklen_t peerLength = 0;
  std::string host;  // as the address names it, and the port, for libcurl's DNS cache
  long port = 0;
  std::string peerAddress;  // the peer's numeric address
};

// What the first transfer finds ready; either may be missing.
struct ReadyAhead {
  std::optional<ConnectedSocket> connection;  // a TCP connection for libcurl to take
  // After a handshake: the certificate store, and over HTTP/2 the connection in its cache.
  MultiHandle multi;
};

class ConnectionAhead {
 public:
  // Starts connecting to the host of `url` and returns at once.
  ConnectionAhead(const std::string& url, std::chrono::milliseconds connectTimeout);
  // What is still being made is dropped. Waits for libcurl's loading, a few milliseconds, if
  // it is under way, and for the libcurl call of the handshake under way; never for the name,
  // the connection or the board's answer.
  ~ConnectionAhead();
  ConnectionAhead(const ConnectionAhead&) = delete;
  ConnectionAhead& operator=(const ConnectionAhead&) = delete;

  // Once only: the connection if it is made and the server has not closed it, and the multi
  // handle if the handshake is through; nothing of what is still under way, which is dropped.
  // The caller owns both.
  ReadyAhead Take();

  // What the thread and the taker share.
  struct Slot;

 private:
  std::shared_ptr<Slot> slot_;
};

}  // namespace tovrik
