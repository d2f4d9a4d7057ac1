#include "bench/board/slow_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace tovrik::bench {
namespace {

constexpr std::string_view kRequestLine =
    "GET /bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=1 HTTP/1.1\r\n"
    "Host: 127.0.0.1\r\nX-Slow: ";
// Each client sends once a second, in its own one of the second's steps; short ones, so that
// the destructor need not wait long either.
constexpr int kSteps = 20;
constexpr auto kStep = std::chrono::milliseconds(1000 / kSteps);

}  // namespace

// The first second opens the clients step by step, so that neither the opening nor the
// server's head time-outs, counted from the first byte, come as one burst.
SlowClients::SlowClients(int port, int count) : port_(port), clients_(count) {
  for (int step = 0; step < kSteps; ++step) {
    ForStep(step, [this](Client& client) {
      Open(client);
      Send(client);
    });
    std::this_thread::sleep_for(kStep);
  }
  ticker_ = std::thread([this] {
    for (int step = 0; !stopping_; step = (step + 1) % kSteps) {
      ForStep(step, [this](Client& client) { Send(client); });
      std::this_thread::sleep_for(kStep);
    }
  });
}

template <typename Action>
void SlowClients::ForStep(int step, Action action) {
  for (auto index = static_cast<std::size_t>(step); index < clients_.size(); index += kSteps) {
    action(clients_[index]);
  }
}

SlowClients::~SlowClients() {
  stopping_ = true;
  ticker_.join();
  for (const Client& client : clients_) close(client.socket);
}

// Non-blocking, so that a server with a full accept queue does not hold the opening up; not
// inherited, as wrk cannot watch descriptors past the number it expects.
void SlowClients::Open(Client& client) const {
  client.socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (client.socket < 0) {
    throw std::runtime_error(std::string("SlowClients: socket failed: ") + std::strerror(errno));
  }
  client.sent = 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port_));
  connect(client.socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// The request line as soon as it can go, then one byte of the header line at each turn.
void SlowClients::Send(Client& client) const {
  const std::string_view rest = client.sent < kRequestLine.size() ? kRequestLine.substr(client.sent)
                                                                  : std::string_view("a", 1);
  const ssize_t sent = send(client.socket, rest.data(), rest.size(), MSG_NOSIGNAL);
  if (sent > 0) {
    client.sent += static_cast<std::size_t>(sent);
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) {
    close(client.socket);
    Open(client);
  }
}

}  // namespace tovrik::bench
