#pragma once
// A TCP connection to the board opened before the first choice needs it: libcurl loaded, for
// an https board the certificate store built, the name resolved and the connection made on a
// thread of its own, so neither the window's first paint nor its End waits for any of it. It
// fails silently: the choice that needs the board reports what is wrong with it.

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
  std::optional<ConnectedSocket> connection;
  MultiHandle multi;  // with the certificate store built
};

class ConnectionAhead {
 public:
  // Starts connecting to the host of `url` and returns at once.
  ConnectionAhead(const std::string& url, std::chrono::milliseconds connectTimeout);
  // A connection or store still being made is dropped by its thread once made. Waits for
  // libcurl's loading, a few milliseconds, if it is under way; never for the name or the
  // connection, nor for the store unless OpenSSL was loaded before libcurl.
  ~ConnectionAhead();
  ConnectionAhead(const ConnectionAhead&) = delete;
  ConnectionAhead& operator=(const ConnectionAhead&) = delete;

  // Once only: the connection if it is made and the server has not closed it, and the multi
  // handle if its store is built; nothing of what is still under way. The caller owns both.
  ReadyAhead Take();

  // What the thread and the taker share.
  struct Slot;

 private:
  std::shared_ptr<Slot> slot_;
};

}  // namespace tovrik
