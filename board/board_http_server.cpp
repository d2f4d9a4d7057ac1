#include "board/board_http_server.h"

#include <sys/socket.h>

namespace tovrik {

namespace {

// cpp-httplib gives a connection one worker for as long as it is kept alive, so the pool is
// twice the 64 connections the board is sized for. A connection gives its worker back after
// kKeepAliveRequests answers (nginx's number; fewer cost a reconnection too often under load)
// or kKeepAliveSeconds idle, so connections beyond the pool wait their turn rather than for
// ever.
constexpr std::size_t kWorkerThreads = 128;
constexpr std::size_t kKeepAliveRequests = 1000;
constexpr time_t kKeepAliveSeconds = 5;

}  // namespace

void ConfigureBoardConnections(httplib::Server& server) {
  // Without it the last write of an answer waits for the client's delayed ACK, about 40 ms.
  server.set_tcp_nodelay(true);
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server.set_keep_alive_max_count(kKeepAliveRequests);
  server.set_keep_alive_timeout(kKeepAliveSeconds);
}

BoardHttpServer::BoardHttpServer() { ConfigureBoardConnections(*this); }

bool BoardHttpServer::BindToPort(const std::string& host, int port) {
  // listen() again on a listening socket only changes the length of its queue.
  return bind_to_port(host, port) && ::listen(svr_sock_, SOMAXCONN) == 0;
}

}  // namespace tovrik
