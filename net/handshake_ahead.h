#pragma once
// The TLS handshake with an https board, made on the thread of the connection ahead over the
// socket it opened, so that the first choice finds the connection ready: a libcurl transfer
// that is let go once connected and before it asks for anything (CURLOPT_PREREQFUNCTION).
// Over HTTP/2 libcurl keeps such a connection in the multi handle's cache for its next
// transfer; over HTTP/1.1 it closes it, and the handle keeps only the certificate store it
// built. Not a byte of a request reaches the board.

#include <chrono>
#include <string>

#include "net/connection_ahead.h"
#include "net/curl_library.h"
#include "net/socket_handover.h"

namespace tovrik {

class HandshakeAhead {
 public:
  // Starts it over `connection` to the board of `url`, within `limit`; throws
  // HttpClientUnavailable when libcurl cannot.
  HandshakeAhead(const std::string& url, ConnectedSocket connection,
                 std::chrono::milliseconds limit);
  ~HandshakeAhead();
  HandshakeAhead(const HandshakeAhead&) = delete;
  HandshakeAhead& operator=(const HandshakeAhead&) = delete;

  // Runs libcurl, then waits at most `wait` for the connection; true once the handshake is
  // through, has failed or is past its limit.
  bool Step(std::chrono::milliseconds wait);

  // After Step said so: whether the handshake went through and libcurl kept the connection.
  bool connectionKept() const { return kept_; }
  bool handshakeMade() const { return made_; }
  // The multi handle, with the store and any connection kept; the handshake is over after.
  MultiHandle TakeMulti();

 private:
  std::chrono::steady_clock::time_point deadline_;
  bool made_ = false;
  bool kept_ = false;
  SocketHandover handover_;
  MultiHandle multi_;
  EasyHandle easy_;  // after the handover, so it goes first
};

}  // namespace tovrik
