#include "tests/support/http_get.h"

#include <poll.h>

#include <cerrno>
#include <map>
#include <optional>
#include <vector>

namespace tovrik::test {
namespace {

class PolledSockets : public SocketWatcher {
 public:
  void WatchSocket(int socket, SocketEvents events) override {
    if (events.read || events.write) {
      sockets_[socket] = events;
    } else {
      sockets_.erase(socket);
    }
  }

  std::vector<pollfd> ToPoll() const {
    std::vector<pollfd> polled;
    for (const auto& [socket, events] : sockets_) {
      const auto wanted =
          static_cast<short>((events.read ? POLLIN : 0) | (events.write ? POLLOUT : 0));
      polled.push_back({socket, wanted, 0});
    }
    return polled;
  }

 private:
  std::map<int, SocketEvents> sockets_;
};

// A socket in error or hung up is ready for whatever was asked of it: libcurl finds out why.
SocketEvents ReadyEvents(const pollfd& polled) {
  const bool broken = (polled.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  return {(polled.revents & POLLIN) != 0 || (broken && (polled.events & POLLIN) != 0),
          (polled.revents & POLLOUT) != 0 || (broken && (polled.events & POLLOUT) != 0)};
}

HttpResponse RunGet(PolledSockets& sockets, HttpSession& session, const std::string& url,
                    const FetchLimits& limits) {
  std::optional<TransferOutcome> outcome;
  HttpTransfer transfer(session, url, limits,
                        [&outcome](TransferOutcome ended) { outcome = std::move(ended); });
  while (!outcome) {
    std::vector<pollfd> polled = sockets.ToPoll();
    const auto wait = session.WaitLimit();
    const int ready =
        ::poll(polled.data(), polled.size(), wait ? static_cast<int>(wait->count()) : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      session.WaitOver();
      continue;
    }
    for (const pollfd& socket : polled) {
      if (socket.revents == 0 || outcome) continue;
      session.SocketReady(socket.fd, ReadyEvents(socket));
    }
  }
  if (auto* failure = std::get_if<TransferError>(&*outcome)) throw *failure;
  return std::get<HttpResponse>(std::move(*outcome));
}

}  // namespace

HttpResponse HttpGet(const std::string& url, const FetchLimits& limits) {
  PolledSockets sockets;
  HttpSession session(sockets);
  return RunGet(sockets, session, url, limits);
}

}  // namespace tovrik::test
