/*
 * Listens with a backlog of 0 and fills the queue with its own connects, which are never accepted,
 * so that later connects hang. The sockets stay open until the destructor, as the fillers are what
 * keeps the queue full.
 */
#include "tests/support/full_queue.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/loopback_socket.h"

namespace tovrik::test {

// port_ is declared before listener_, so its initial 0 is in place before BindLoopback sets the
// port.
FullQueue::FullQueue() : listener_(BindLoopback(port_)) {
  ::listen(listener_, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port_));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 2; ++i) {
    // Non-blocking, since a connect that finds the queue full would otherwise stall the
    // constructor.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(filler, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    fillers_.push_back(filler);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the fillers' handshakes
}

FullQueue::~FullQueue() {
  for (const int filler : fillers_) ::close(filler);
  ::close(listener_);
}

std::string FullQueue::BaseUrl() const { return LoopbackUrl(port_); }

}  // namespace tovrik::test
