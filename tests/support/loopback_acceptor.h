#pragma once
// A listening socket on a free port of 127.0.0.1 and the thread that accepts on it: the set-up
// under the misbehaving test peers.

#include <functional>
#include <string>
#include <thread>

namespace tovrik::test {

class LoopbackAcceptor {
 public:
  using Accepted = std::function<void(int connection)>;

  // Calls `accepted` on the thread for each connection, one after another; the connection is
  // the callee's to close. Throws when it cannot listen.
  explicit LoopbackAcceptor(Accepted accepted);
  ~LoopbackAcceptor();
  LoopbackAcceptor(const LoopbackAcceptor&) = delete;
  LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

  // "http://127.0.0.1:PORT", without a trailing slash.
  std::string BaseUrl() const;
  // Readable once Stop has begun: what the callee waits on beside its connection.
  int wake() const { return wakeRead_; }

  // Wakes the thread and waits for it to end; at most once, and by the destructor at the
  // latest. What the callee kept open stays open.
  void Stop();

 private:
  void Serve();

  Accepted accepted_;
  int listener_ = -1;
  int port_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread thread_;
};

}  // namespace tovrik::test
