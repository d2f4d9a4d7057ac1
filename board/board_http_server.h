#pragma once
// The board's connections: cpp-httplib set up to keep 64 connections alive at once and to
// answer each request on them without a stall.

#include <httplib.h>

#include <string>

namespace tovrik {

// TCP_NODELAY, the worker threads and the keep-alive limits; before the server binds.
void ConfigureBoardConnections(httplib::Server& server);

// A server configured so, whose listening queue also takes a burst of new connections:
// cpp-httplib's own holds 5, and each connection beyond them waits a second for its SYN to be
// sent again.
class BoardHttpServer : public httplib::Server {
 public:
  BoardHttpServer();

  // bind_to_port, then the longer queue.
  bool BindToPort(const std::string& host, int port);
};

}  // namespace tovrik
