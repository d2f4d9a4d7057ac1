#pragma once
// A TCP peer on 127.0.0.1 that hands each connection, once its request head has arrived, to a
// script of the test's own: answer well, trickle, fall silent, break off with a reset.
//
//   HostileServer server([](HostilePeer& peer) {
//     if (peer.target().starts_with("/good")) return peer.Send(HttpReply("text/html", page));
//     for (const char c : reply) {
//       if (!peer.Send({&c, 1}) || !peer.Wait(1s)) return;  // one byte a second
//     }
//   });
//
// Connections are served one after another; returning from the script closes the connection.
// SendThenClose and SendThenHold are the scripts of a fixed reply:
//   HostileServer silent(SendThenHold(""));  // accepts and never answers
//   HostileServer cut(SendThenClose("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nshort"));
// RefusingPort is a port on which every connection is refused, for as long as it lives.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "tests/support/loopback_acceptor.h"

namespace tovrik::test {

class HostilePeer {
 public:
  HostilePeer(int connection, int wake, std::string target);

  // The request target of the request line, such as "/bbs?tid=x".
  const std::string& target() const { return target_; }

  // False once the client has gone.
  bool Send(std::string_view bytes);
  // Stays silent for `period`: true when the client was still there at its end, false as soon
  // as the client goes or the server is being destroyed.
  bool Wait(std::chrono::milliseconds period);
  // Stays silent until the client goes or the server is being destroyed.
  void Hold();
  // Stays silent until the client sends more, such as its next request: true, or until it goes,
  // `limit` has passed or the server is being destroyed: false.
  bool WaitForMore(std::chrono::milliseconds limit);
  // Ends the connection with a TCP reset instead of an orderly close.
  void Reset();

 private:
  int connection_;
  int wake_;
  std::string target_;
  bool reset_ = false;
};

class HostileServer {
 public:
  using Script = std::function<void(HostilePeer&)>;

  explicit HostileServer(Script script);
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  // "http://127.0.0.1:PORT", without a trailing slash.
  std::string BaseUrl() const { return acceptor_.BaseUrl(); }

 private:
  void Answer(int connection);

  Script script_;
  LoopbackAcceptor acceptor_;  // after the script, which its thread runs
};

// Sends `reply` byte for byte, then closes the connection, or holds it as Hold does.
HostileServer::Script SendThenClose(std::string reply);
HostileServer::Script SendThenHold(std::string reply);

// A whole response with status 200, its length and "Connection: close".
std::string HttpReply(std::string_view contentType, std::string_view body);

class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  // "http://127.0.0.1:PORT", without a trailing slash.
  std::string BaseUrl() const;

 private:
  int socket_ = -1;
  int port_ = -1;
};

}  // namespace tovrik::test
