/*
 * Reads a request head from each accepted connection and gives the connection to the test's script
 * as a HostilePeer, all on the acceptor's one thread. Every pause in a script also polls the
 * acceptor's wake descriptor, so destroying the server ends a silent script instead of waiting for
 * it. The connection is closed when the script returns, which is also when an armed reset takes
 * effect.
 */
#include "tests/support/hostile_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "tests/support/loopback_socket.h"

namespace tovrik::test {
namespace {

constexpr size_t kLongestRequestHead = 64 << 10;

// The request line's target, once the whole head has arrived; empty when the client or the
// server went away first.
std::string ReadRequestTarget(int connection, int wake) {
  std::string head;
  char buffer[4096];
  // A head that reaches 64 KiB without its blank line is no longer read, and its target is taken
  // from what has come.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kLongestRequestHead) {
    if (PollWithWake(connection, POLLIN, wake, -1) <= 0) return {};
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    head.append(buffer, static_cast<size_t>(n));
  }
  const size_t start = head.find(' ');
  // In "GET /bbs HTTP/1.1" the spaces are at 3 and 8, so the target is the 4 characters from 4 on.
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
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a departed client
    // into an error instead of a SIGPIPE that would end the test program.
    const ssize_t n = ::send(connection_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool HostilePeer::Wait(std::chrono::milliseconds period) {
  using Clock = std::chrono::steady_clock;
  // A fixed end, so data from the client does not start the period again.
  const auto end = Clock::now() + period;
  while (!reset_) {
    // Rounded up: a remaining 0.4 ms would otherwise become 0 and end the wait early.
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

void HostilePeer::Hold() {
  // Hour-long slices keep the milliseconds, 3,600,000, within the int that Wait passes on.
  while (Wait(std::chrono::hours(1))) {
  }
}

bool HostilePeer::WaitForMore(std::chrono::milliseconds limit) {
  const int events =
      PollWithWake(connection_, POLLIN | POLLRDHUP, wake_, static_cast<int>(limit.count()));
  if (events < 0 || (events & POLLIN) == 0) return false;
  char buffer[4096];
  // Peeked, not taken, so the next request stays in the socket. At the end of the client's stream
  // recv gives 0, which counts as nothing more.
  return ::recv(connection_, buffer, sizeof buffer, MSG_PEEK) > 0;
}

void HostilePeer::Reset() {
  // Lingering for zero seconds makes close send a reset and drop unsent data. This only arms it;
  // until the script returns, reset_ makes Send and Wait fail.
  const linger abortive{1, 0};
  ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  reset_ = true;
}

HostileServer::HostileServer(Script script)
    : script_(std::move(script)), acceptor_([this](int connection) {
        Answer(connection);
        ::close(connection);
      }) {}

void HostileServer::Answer(int connection) {
  std::string target = ReadRequestTarget(connection, acceptor_.wake());
  // Without a complete request the script is not run.
  if (target.empty()) return;
  HostilePeer peer(connection, acceptor_.wake(), std::move(target));
  script_(peer);
}

HostileServer::Script SendThenClose(std::string reply) {
  return [reply = std::move(reply)](HostilePeer& peer) { peer.Send(reply); };
}

HostileServer::Script SendThenHold(std::string reply) {
  return [reply = std::move(reply)](HostilePeer& peer) {
    if (peer.Send(reply)) peer.Hold();
  };
}

std::string HttpReply(std::string_view contentType, std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(contentType) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

// Bound but never listening: the kernel refuses connects, and the port stays taken meanwhile.
RefusingPort::RefusingPort() { socket_ = BindLoopback(port_); }

RefusingPort::~RefusingPort() { ::close(socket_); }

std::string RefusingPort::BaseUrl() const { return LoopbackUrl(port_); }

}  // namespace tovrik::test
