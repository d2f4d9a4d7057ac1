/*
 * A background thread plays a server that handles one connection at a time: it waits for the
 * request head, sends the fixed reply, then closes or keeps the socket. Both of its waits also
 * watch a wake descriptor, to which the destructor writes before it joins the thread.
 */
#include "tests/support/raw_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/loopback_socket.h"

namespace tovrik::test {
namespace {

void SendAll(int connection, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished client
    // into an error return; SIGPIPE would end the test process.
    const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client went away; that is its business
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

RawServer::RawServer(std::string reply, After after) : reply_(std::move(reply)), after_(after) {
  const LoopbackListener listener = ListenOnLoopback();
  listener_ = listener.socket;
  port_ = listener.port;
  wakeRead_ = listener.wakeRead;
  wakeWrite_ = listener.wakeWrite;
  // Started last, because Serve reads the descriptors set above.
  thread_ = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
  const char stop = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &stop, 1);
  // The thread uses held_ and the descriptors without a lock, so they may be touched here only
  // after the join.
  thread_.join();
  for (const int connection : held_) ::close(connection);
  ::close(listener_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

std::string RawServer::BaseUrl() const { return LoopbackUrl(port_); }

void RawServer::Serve() {
  while (PollWithWake(listener_, POLLIN, wakeRead_, -1) > 0) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // An incomplete head gets no reply, but the connection is still held or closed as after_ says.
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
  // Searches all bytes so far, since the blank line can be split between two reads.
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (PollWithWake(connection, POLLIN, wakeRead_, -1) <= 0) return false;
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
