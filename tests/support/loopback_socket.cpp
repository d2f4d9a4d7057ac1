/*
 * Makes the loopback sockets of the test servers and the wait they share. BindLoopback lets the
 * system choose a port; ListenOnLoopback adds listening and a wake pipe, whose read end
 * PollWithWake watches beside a socket.
 */
#include "tests/support/loopback_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tovrik::test {
namespace {

[[noreturn]] void ThrowSystemError(const std::string& what) {
  throw std::runtime_error("loopback socket: " + what + ": " + std::strerror(errno));
}

}  // namespace

int BindLoopback(int& port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) ThrowSystemError("socket");
  // The port stays zero, which asks bind for any free one; getsockname then tells which it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(socket);
    ThrowSystemError("bind to 127.0.0.1");
  }
  // The port comes back in network byte order.
  port = ntohs(address.sin_port);
  return socket;
}

int FreeLoopbackPort() {
  int port = -1;
  ::close(BindLoopback(port));
  return port;
}

LoopbackListener ListenOnLoopback() {
  LoopbackListener listener;
  listener.socket = BindLoopback(listener.port);
  int wake[2];
  // If either call fails no pipe exists, so the socket is all there is to close.
  if (::listen(listener.socket, 16) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
    ::close(listener.socket);
    ThrowSystemError("listening on 127.0.0.1");
  }
  listener.wakeRead = wake[0];
  listener.wakeWrite = wake[1];
  return listener;
}

std::string LoopbackUrl(int port) { return "http://127.0.0.1:" + std::to_string(port); }

int PollWithWake(int socket, short events, int wake, int timeoutMs) {
  pollfd fds[] = {{socket, events, 0}, {wake, POLLIN, 0}};
  int ready;
  // A wait interrupted by a signal starts over with the full timeout.
  while ((ready = ::poll(fds, 2, timeoutMs)) < 0) {
    if (errno != EINTR) return -1;
  }
  if (ready == 0) return 0;
  // Checked first, so a stop wins even when the socket is ready too.
  if (fds[1].revents != 0) return -1;
  // May hold POLLERR or POLLHUP, which poll reports unasked, so callers that care must test for
  // them.
  return fds[0].revents;
}

}  // namespace tovrik::test
