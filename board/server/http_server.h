#pragma once
// The board's HTTP server: one event loop per core, so that a connection costs no thread, a
// slow client holds up no one, and thousands of connections stay open at once.

#include <memory>
#include <stdexcept>
#include <string>

#include "board/server/stored_pages.h"

namespace tovrik {

// The address cannot be listened on; what() names it and the system's reason.
class ListenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class BoardHttpServer {
 public:
  // Listens on host:port at once (port 0: a free one), without sharing the port with another
  // socket; throws ListenError. Holds up to `maxConnections` open.
  BoardHttpServer(StoredBoard board, const std::string& host, int port, std::size_t maxConnections);
  ~BoardHttpServer();  // stops, closing every connection
  BoardHttpServer(const BoardHttpServer&) = delete;
  BoardHttpServer& operator=(const BoardHttpServer&) = delete;

  int port() const;
  // Answers from `board` from the next request on; answers under way finish from the old one.
  void Publish(StoredBoard board);

 private:
  class Loops;
  std::unique_ptr<Loops> loops_;
};

}  // namespace tovrik
