/*
 * A background thread accepts connections and keeps them open without reading or writing. The
 * destructor wakes the thread, joins it and only then closes the descriptors, so held_ needs no
 * lock.
 */
#include "tests/support/silent_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/loopback_socket.h"

namespace tovrik::test {

SilentListener::SilentListener() {
  const LoopbackListener listener = ListenOnLoopback();
  listener_ = listener.socket;
  port_ = listener.port;
  wakeRead_ = listener.wakeRead;
  wakeWrite_ = listener.wakeWrite;
  thread_ = std::thread([this] { Serve(); });
}

SilentListener::~SilentListener() {
  const char stop = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &stop, 1);
  thread_.join();
  for (const int connection : held_) ::close(connection);
  ::close(listener_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

std::string SilentListener::BaseUrl() const { return LoopbackUrl(port_); }

void SilentListener::Serve() {
  while (PollWithWake(listener_, POLLIN, wakeRead_, -1) > 0) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    held_.push_back(connection);
    // Atomic because the test reads the count from its own thread while this one is still
    // accepting.
    ++accepted_;
  }
}

}  // namespace tovrik::test
