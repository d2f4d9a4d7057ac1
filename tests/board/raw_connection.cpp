/*
 * Speaks just enough HTTP/1.1 over a blocking loopback socket to tell one answer from the next.
 * Read and ReadHeadOnly both go through ReadAnswer, which calls ReadMore until buffered_ holds a
 * whole answer and then cuts that answer off its front. Bytes past the answer's end stay in
 * buffered_, so answers sent back to back come out one per call. ClosesWithin and EndsWithin look
 * at the same buffer and give false while unread bytes remain in it.
 */
#include "tests/board/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tovrik::test {

namespace {

// Changes ASCII letters only, byte for byte, so a position found in the lowered copy also holds in
// the original text.
std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return lower;
}

std::size_t ContentLength(const std::string& head) {
  const std::string lower = Lower(head);
  const std::size_t field = lower.find("\r\ncontent-length:");
  if (field == std::string::npos) return 0;
  // The 17 characters are "\r\n", "content-length" and ":". stoul skips the space after them and
  // stops at the "\r" that ends the line.
  return std::stoul(lower.substr(field + 17));
}

}  // namespace

bool RawAnswer::HasField(std::string_view name) const {
  return Lower(head).find("\r\n" + Lower(name) + ":") != std::string::npos;
}

std::optional<std::string> RawAnswer::Field(std::string_view name) const {
  const std::size_t at = Lower(head).find("\r\n" + Lower(name) + ":");
  if (at == std::string::npos) return std::nullopt;
  // The 3 counts the "\r\n" before the name and the colon after it. An empty value gives "", as
  // the search then stops at the line's own "\r".
  const std::size_t start = head.find_first_not_of(' ', at + 3 + name.size());
  return head.substr(start, head.find("\r\n", start) - start);
}

RawConnection::RawConnection(int port, int receiveBuffer) {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ >= 0 && receiveBuffer > 0) {
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (socket_ < 0 ||
      ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Taken before close(), which may overwrite errno. The destructor does not run when a
    // constructor throws, so the socket has to be closed here.
    const std::string reason = std::strerror(errno);
    if (socket_ >= 0) ::close(socket_);
    throw std::runtime_error("RawConnection: cannot connect to port " + std::to_string(port) +
                             ": " + reason);
  }
}

RawConnection::~RawConnection() { ::close(socket_); }

bool RawConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // With MSG_NOSIGNAL, writing to a closed connection is an error to return instead of a SIGPIPE
    // that would end the test process.
    const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void RawConnection::HalfClose() { ::shutdown(socket_, SHUT_WR); }

bool RawConnection::ReadMore(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  pollfd ready{socket_, POLLIN, 0};
  if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
  char chunk[65536];
  const ssize_t size = ::recv(socket_, chunk, sizeof chunk, 0);
  if (size <= 0) return false;
  buffered_.append(chunk, static_cast<std::size_t>(size));
  return true;
}

std::optional<RawAnswer> RawConnection::Read(std::chrono::milliseconds limit) {
  return ReadAnswer(limit, false);
}

std::optional<RawAnswer> RawConnection::ReadHeadOnly(std::chrono::milliseconds limit) {
  return ReadAnswer(limit, true);
}

std::optional<RawAnswer> RawConnection::ReadAnswer(std::chrono::milliseconds limit, bool headOnly) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t headEnd = 0;
  while ((headEnd = buffered_.find("\r\n\r\n")) == std::string::npos) {
    if (!ReadMore(deadline)) return std::nullopt;
  }
  RawAnswer answer;
  // Takes in the "\r\n" of the last line, so that Field finds an end for the last field too. For
  // "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", headEnd is 34, the head has 36 bytes, and
  // the body runs from 38 to a bodyEnd of 43.
  answer.head = buffered_.substr(0, headEnd + 2);
  // "HTTP/1.1 " is 9 characters long, so the code starts at 9; a head too short to hold one leaves
  // status at 0.
  if (answer.head.size() > 12) answer.status = std::atoi(answer.head.c_str() + 9);
  const std::size_t bodyEnd = headEnd + 4 + (headOnly ? 0 : ContentLength(answer.head));
  while (buffered_.size() < bodyEnd) {
    if (!ReadMore(deadline)) return std::nullopt;
  }
  answer.body = buffered_.substr(headEnd + 4, bodyEnd - headEnd - 4);
  buffered_.erase(0, bodyEnd);
  return answer;
}

bool RawConnection::ClosesWithin(std::chrono::milliseconds limit) {
  pollfd ready{socket_, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return false;
  char byte = 0;
  // recv gives 0 at an orderly end and -1 after a reset. A byte that did arrive is taken here and
  // is lost to later reads.
  if (!buffered_.empty() || ::recv(socket_, &byte, 1, MSG_DONTWAIT) != 0) return false;
  // A reset after the end closes the socket at once; a clean end leaves it in CLOSE_WAIT.
  tcp_info info{};
  socklen_t size = sizeof info;
  return ::getsockopt(socket_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
         info.tcpi_state != TCP_CLOSE;
}

bool RawConnection::EndsWithin(std::chrono::milliseconds limit) {
  pollfd ready{socket_, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return false;
  char byte = 0;
  return buffered_.empty() && ::recv(socket_, &byte, 1, MSG_DONTWAIT) <= 0;
}

std::string GetRequest(std::string_view target, std::string_view fields) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(fields) +
         "\r\n";
}

}  // namespace tovrik::test
