#include "tests/support/hostile_server.h"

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

constexpr size_t kLongestRequestHead = 64 << 10;

[[noreturn]] void ThrowSystemError(const std::string& what) {
  throw std::runtime_error("HostileServer: " + what + ": " + std::strerror(errno));
}

// Polls `socket` for `events` and the wake pipe; the revents of the socket, or -1 when the wake
// pipe fired, or 0 when `timeout` (-1: none) passed.
int PollWithWake(int socket, short events, int wake, int timeoutMs) {
  pollfd fds[] = {{socket, events, 0}, {wake, POLLIN, 0}};
  int ready;
  while ((ready = ::poll(fds, 2, timeoutMs)) < 0) {
    if (errno != EINTR) return -1;
  }
  if (ready == 0) return 0;
  if (fds[1].revents != 0) return -1;
  return fds[0].revents;
}

// The request line's target, once the whole head has arrived; empty when the client or the
// server went away first.
std::string ReadRequestTarget(int connection, int wake) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kLongestRequestHead) {
    if (PollWithWake(connection, POLLIN, wake, -1) <= 0) return {};
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    head.append(buffer, static_cast<size_t>(n));
  }
  const size_t start = head.find(' ');
  const size_t end = head.find(' ', start + 1);
  if (start == std::string::npos || end == std::string::npos) return {};
  return head.substr(start + 1, end - start - 1);
}

}  // namespace

HostilePeer::HostilePeer(int connection, int wake, std::string target)
    : connection_(connection), wake_(wake), target_(std::move(target)) {}

bool HostilePeer::Send(std::string_view bytes) {
  if (reset_) return false;
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(connection_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool HostilePeer::Wait(std::chrono::milliseconds period) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + period;
  while (!reset_) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return true;
    const int events = PollWithWake(connection_, POLLIN | POLLRDHUP, wake_, static_cast<int>(left));
    if (events < 0 || (events & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return false;
    if (events & POLLIN) {
      // Anything the client sends now is read and dropped; the end of its stream means it left.
      char buffer[4096];
      if (::recv(connection_, buffer, sizeof buffer, 0) <= 0) return false;
    }
  }
  return false;
}

void HostilePeer::Reset() {
  const linger abortive{1, 0};
  ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  reset_ = true;
}

HostileServer::HostileServer(Script script) : script_(std::move(script)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) ThrowSystemError("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int wake[2];
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::listen(listener_, 16) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
    ::close(listener_);
    ThrowSystemError("listening on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  thread_ = std::thread([this] { Serve(); });
}

HostileServer::~HostileServer() {
  const char stop = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &stop, 1);
  thread_.join();
  ::close(listener_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

std::string HostileServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HostileServer::Serve() {
  while (PollWithWake(listener_, POLLIN, wakeRead_, -1) > 0) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    Answer(connection);
    ::close(connection);
  }
}

void HostileServer::Answer(int connection) {
  std::string target = ReadRequestTarget(connection, wakeRead_);
  if (target.empty()) return;
  HostilePeer peer(connection, wakeRead_, std::move(target));
  script_(peer);
}

std::string HttpReply(std::string_view contentType, std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(contentType) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

}  // namespace tovrik::test
