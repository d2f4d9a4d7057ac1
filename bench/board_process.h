#pragma once
// tovrik-board as a process of its own on 127.0.0.1, on a port that was free, for as long as
// this object lives.

#include <sys/types.h>

#include <string>

namespace tovrik::bench {

class BoardProcess {
 public:
  // Starts the server and waits until it says it listens. Throws std::runtime_error.
  explicit BoardProcess(const std::string& program);
  ~BoardProcess();
  BoardProcess(const BoardProcess&) = delete;
  BoardProcess& operator=(const BoardProcess&) = delete;

  // "http://127.0.0.1:PORT"
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  bool TryStart(const std::string& program, int port);
  void Stop();

  pid_t pid_ = -1;
  int port_ = -1;
};

}  // namespace tovrik::bench
