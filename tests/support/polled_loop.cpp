/*
 * Keeps the sockets and the one timer that the session asks for, and feeds poll's results back to
 * it. RunUntil repeats RunOnce, and each round waits no longer than the timer and the limit allow.
 * The session may change sockets and timer while it is being told, so a round works on its own
 * copy of the list.
 */
#include "tests/support/polled_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace tovrik::test {
namespace {

// A socket in error or hung up is ready for whatever was asked of it: libcurl finds out why.
SocketEvents ReadyEvents(const pollfd& polled) {
  // A socket watched for reading alone that hangs up gives {true, false}.
  const bool broken = (polled.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  return {(polled.revents & POLLIN) != 0 || (broken && (polled.events & POLLIN) != 0),
          (polled.revents & POLLOUT) != 0 || (broken && (polled.events & POLLOUT) != 0)};
}

}  // namespace

void PolledLoop::WatchSocket(int socket, SocketEvents events) {
  if (events.read || events.write) {
    sockets_[socket] = events;
  } else {
    sockets_.erase(socket);
  }
}

void PolledLoop::StartTimer(std::optional<std::chrono::milliseconds> wait) {
  timer_.reset();
  if (wait) timer_ = Clock::now() + *wait;
}

bool PolledLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  while (!done()) {
    // Checked after `done`, so a condition that already holds wins even with a limit of 0.
    if (Clock::now() >= end) return false;
    RunOnce(end);
  }
  return true;
}

void PolledLoop::RunOnce(Clock::time_point limit) {
  std::vector<pollfd> polled;
  for (const auto& [socket, events] : sockets_) {
    const auto wanted =
        static_cast<short>((events.read ? POLLIN : 0) | (events.write ? POLLOUT : 0));
    polled.push_back({socket, wanted, 0});
  }
  const Clock::time_point until = timer_ ? std::min(*timer_, limit) : limit;
  // Never negative, which poll takes as no timeout; 0.4 ms left becomes 1 ms, not a busy loop at
  // 0.
  const auto wait = std::max(std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()),
                             std::chrono::milliseconds(0));
  const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(wait.count()));
  if (ready < 0 && errno == EINTR) return;
  if (ready <= 0) {
    if (timer_ && *timer_ <= Clock::now()) {
      // Cleared first, so that a timer the session starts during this call is kept.
      timer_.reset();
      session_.TimerFired();
    }
    return;
  }
  // A socket told ready may be gone after an earlier one's step: only those still watched.
  for (const pollfd& socket : polled) {
    if (socket.revents == 0 || !sockets_.contains(socket.fd)) continue;
    session_.SocketReady(socket.fd, ReadyEvents(socket));
  }
}

}  // namespace tovrik::test
