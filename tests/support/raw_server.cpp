#include "tests/support/raw_server.h"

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
  throw std::runtime_error("RawServer: " + what + ": " + std::strerror(errno));
}

// A TCP socket bound to a free port on 127.0.0.1; returns the socket and fills in the port.
int BindLoopback(int& port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) ThrowSystemError("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(socket);
    ThrowSystemError("bind to 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return socket;
}

std::string LoopbackUrl(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// Waits until `socket` is readable; false when the wake pipe fired first.
bool WaitReadable(int socket, int wake) {
  pollfd fds[] = {{socket, POLLIN, 0}, {wake, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return (fds[1].revents & POLLIN) == 0;
}

void SendAll(int connection, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client went away; that is its business
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

RawServer::RawServer(std::string reply, After after) : reply_(std::move(reply)), after_(after) {
  listener_ = BindLoopback(port_);
  int wake[2];
  if (::listen(listener_, 16) != 0) {
    ::close(listener_);
    ThrowSystemError("listen");
  }
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    ::close(listener_);
    ThrowSystemError("pipe");
  }
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  thread_ = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
  const char stop = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &stop, 1);
  thread_.join();
  for (const int connection : held_) ::close(connection);
  ::close(listener_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

std::string RawServer::BaseUrl() const { return LoopbackUrl(port_); }

void RawServer::Serve() {
  while (WaitReadable(listener_, wakeRead_)) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    if (ReadRequestHead(connection)) SendAll(connection, reply_);
    if (after_ == After::Hold) {
      held_.push_back(connection);
    } else {
      ::close(connection);
    }
  }
}

// Reading the whole head first means closing afterwards is a clean end, not a reset.
bool RawServer::ReadRequestHead(int connection) const {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (!WaitReadable(connection, wakeRead_)) return false;
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

RefusingPort::RefusingPort() { socket_ = BindLoopback(port_); }

RefusingPort::~RefusingPort() { ::close(socket_); }

std::string RefusingPort::BaseUrl() const { return LoopbackUrl(port_); }

}  // namespace tovrik::test
