#pragma once
// TCP peers on 127.0.0.1 that misbehave on purpose, for the failures cpp-httplib cannot stage.
//
// RawServer reads each request head, sends `reply` byte for byte, then closes the connection or
// holds it open, silent, until the server is destroyed:
//   RawServer silent("", RawServer::After::Hold);  // accepts and never answers
//   RawServer stall("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", RawServer::After::Hold);
//   RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nshort", RawServer::After::Close);
// RefusingPort is a port on which every connection is refused, for as long as it lives.

#include <string>
#include <thread>
#include <vector>

namespace tovrik::test {

class RawServer {
 public:
  enum class After { Close, Hold };

  RawServer(std::string reply, After after);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  // "http://127.0.0.1:PORT", without a trailing slash.
  std::string BaseUrl() const;

 private:
  void Serve();
  bool ReadRequestHead(int connection) const;

  std::string reply_;
  After after_;
  int listener_ = -1;
  int port_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::vector<int> held_;
  std::thread thread_;
};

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
