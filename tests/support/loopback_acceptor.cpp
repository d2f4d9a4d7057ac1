/*
 * Runs a thread that passes each accepted connection to the callback, until a byte on the wake
 * pipe ends the loop.
 */
#include "tests/support/loopback_acceptor.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "tests/support/loopback_socket.h"

namespace tovrik::test {

LoopbackAcceptor::LoopbackAcceptor(Accepted accepted) : accepted_(std::move(accepted)) {
  const LoopbackListener listener = ListenOnLoopback();
  listener_ = listener.socket;
  port_ = listener.port;
  wakeRead_ = listener.wakeRead;
  wakeWrite_ = listener.wakeWrite;
  // Started last, because Serve reads the descriptors set above.
  thread_ = std::thread([this] { Serve(); });
}

LoopbackAcceptor::~LoopbackAcceptor() {
  Stop();
  ::close(listener_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

std::string LoopbackAcceptor::BaseUrl() const { return LoopbackUrl(port_); }

void LoopbackAcceptor::Stop() {
  // Already joined, as when the destructor follows an explicit Stop.
  if (!thread_.joinable()) return;
  const char stop = 1;
  // Nothing here reads the byte back, so it wakes both the accept loop and a callee polling
  // wake().
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &stop, 1);
  thread_.join();
}

void LoopbackAcceptor::Serve() {
  while (PollWithWake(listener_, POLLIN, wakeRead_, -1) > 0) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is skipped and the loop goes on.
    if (connection >= 0) accepted_(connection);
  }
}

}  // namespace tovrik::test
