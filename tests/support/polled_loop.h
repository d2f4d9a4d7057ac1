#pragma once
// An HttpSession driven by poll(2), for tests and benchmarks without an event loop of their
// own: the window's transfers, run without a window.

#include <chrono>
#include <functional>
#include <map>
#include <optional>

#include "net/http_session.h"

namespace tovrik::test {

class PolledLoop : private SocketWatcher {
 public:
  PolledLoop() = default;
  PolledLoop(const PolledLoop&) = delete;
  PolledLoop& operator=(const PolledLoop&) = delete;

  HttpSession& session() { return session_; }
  // Runs the session until `done` holds; false when `limit` passes first.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::milliseconds(20'000));

 private:
  using Clock = std::chrono::steady_clock;

  void WatchSocket(int socket, SocketEvents events) override;
  void StartTimer(std::optional<std::chrono::milliseconds> wait) override;
  // One wait on the sockets and the timer, and what is ready told to the session.
  void RunOnce(Clock::time_point limit);

  std::map<int, SocketEvents> sockets_;
  std::optional<Clock::time_point> timer_;
  HttpSession session_{*this};  // last: its end still tells the members above
};

}  // namespace tovrik::test
