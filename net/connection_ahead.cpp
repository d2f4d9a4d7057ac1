#include "net/connection_ahead.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "net/handshake_ahead.h"
#include "net/http_transfer.h"

namespace tovrik {

struct ConnectionAhead::Slot {
  std::mutex mutex;  // for the members up to `calls`
  std::condition_variable loadedChanged;
  bool loaded = false;  // libcurl is loaded, or could not be
  bool taken = false;   // what is made after this is dropped at once
  std::optional<ConnectedSocket> made;
  MultiHandle multi;
  // The thread makes each libcurl call of the handshake holding `calls`, and none once `ending`:
  // the end waits for the call under way, never for the network, and cleans up what is left,
  // as libcurl and its TLS library must not be in use while the process tears down.
  std::mutex calls;
  std::atomic<bool> ending = false;  // set before the end waits for `calls`
  std::unique_ptr<HandshakeAhead> handshake;
};

namespace {

using Clock = std::chrono::steady_clock;

struct HostAndPort {
  std::string scheme;
  std::string host;
  long port = 0;
};

std::string UrlPart(const CurlLibrary& curl, CURLU* url, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  if (curl.url_get(url, part, &text, flags) != CURLUE_OK) return {};
  std::string copy(text);
  curl.free(text);
  return copy;
}

// libcurl's own reading of the address, so the host and port are the ones its transfer uses.
std::optional<HostAndPort> HostOf(const std::string& address) {
  const CurlLibrary& curl = Curl();
  const UrlHandle url(curl.url());
  if (!url || curl.url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  const std::string scheme = UrlPart(curl, url.get(), CURLUPART_SCHEME, 0);
  const std::string host = UrlPart(curl, url.get(), CURLUPART_HOST, 0);
  const std::string port = UrlPart(curl, url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (host.empty() || port.empty()) return std::nullopt;
  return HostAndPort{scheme, host, std::stol(port)};
}

std::string NumericAddress(const sockaddr* address, socklen_t length) {
  std::array<char, NI_MAXHOST> text{};
  if (getnameinfo(address, length, text.data(), text.size(), nullptr, 0, NI_NUMERICHOST) != 0) {
    return {};
  }
  return text.data();
}

// A non-blocking connect, waited for until `deadline`; -1 when it fails or takes longer.
int ConnectBefore(const addrinfo& address, Clock::time_point deadline) {
  const int socket = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                              address.ai_protocol);
  if (socket < 0) return -1;
  if (connect(socket, address.ai_addr, address.ai_addrlen) == 0) return socket;
  if (errno == EINPROGRESS) {
    pollfd polled{socket, POLLOUT, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    int error = 0;
    socklen_t length = sizeof error;
    if (left.count() > 0 && poll(&polled, 1, static_cast<int>(left.count())) == 1 &&
        getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
      return socket;
    }
  }
  close(socket);
  return -1;
}

std::optional<ConnectedSocket> ConnectTo(const HostAndPort& target,
                                         std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The address keeps an IPv6 host in brackets; the resolver wants it without.
  std::string name = target.host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), std::to_string(target.port).c_str(), &hints, &found) != 0) {
    return std::nullopt;
  }
  std::optional<ConnectedSocket> connected;
  for (const addrinfo* address = found; address != nullptr && !connected;
       address = address->ai_next) {
    const int socket = ConnectBefore(*address, deadline);
    if (socket < 0) continue;
    connected = ConnectedSocket{
        socket,      {},          static_cast<socklen_t>(address->ai_addrlen),
        target.host, target.port, NumericAddress(address->ai_addr, address->ai_addrlen)};
    std::memcpy(&connected->peer, address->ai_addr, address->ai_addrlen);
  }
  freeaddrinfo(found);
  return connected;
}

// The server may have closed a connection that waited long: readable with nothing asked for
// means it has, or is about to.
bool StillOpen(int socket) {
  pollfd polled{socket, POLLIN, 0};
  return poll(&polled, 1, 0) == 0;
}

// Loading libcurl here keeps it off the window's thread; the program's end waits for the
// load, as libcurl and its TLS library must not start up while the process tears down.
bool Load(ConnectionAhead::Slot& slot) {
  bool loaded = true;
  try {
    Curl();
  } catch (const HttpClientUnavailable&) {
    loaded = false;  // the first choice says so
  }
  std::lock_guard lock(slot.mutex);
  slot.loaded = true;
  slot.loadedChanged.notify_all();
  return loaded;
}

bool Taken(ConnectionAhead::Slot& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.taken;
}

// The handshake over `connected`; tells whether the first choice is served by it, or needs
// another connection ahead.
bool ShakeHands(ConnectionAhead::Slot& slot, const std::string& url, ConnectedSocket connected,
                std::chrono::milliseconds timeout) {
  {
    std::lock_guard calls(slot.calls);
    if (slot.ending) {
      close(connected.socket);
      return true;
    }
    try {
      slot.handshake = std::make_unique<HandshakeAhead>(url, std::move(connected), timeout);
    } catch (const HttpClientUnavailable&) {
      return true;  // the first choice connects as every other does
    }
  }
  // Short waits, so that the end or a choice made meanwhile is seen soon.
  constexpr std::chrono::milliseconds kWait(10);
  for (bool done = false; !done;) {
    if (slot.ending) return true;  // before waiting for `calls`, which the end wants
    std::lock_guard calls(slot.calls);
    if (slot.ending) return true;
    done = Taken(slot) || slot.handshake->Step(kWait);
  }
  std::lock_guard calls(slot.calls);
  if (slot.ending) return true;
  const std::unique_ptr<HandshakeAhead> handshake = std::move(slot.handshake);
  // One that failed fails the first choice as well.
  if (!handshake->handshakeMade()) return true;
  const bool kept = handshake->connectionKept();
  MultiHandle multi = handshake->TakeMulti();
  std::lock_guard lock(slot.mutex);
  if (slot.taken) return true;
  slot.multi = std::move(multi);  // over HTTP/1.1 with the store alone
  return kept;
}

void Connect(const std::shared_ptr<ConnectionAhead::Slot>& slot, const std::string& url,
             std::chrono::milliseconds timeout) {
  const auto target = Load(*slot) ? HostOf(url) : std::nullopt;
  if (!target) return;
  std::optional<ConnectedSocket> connected = ConnectTo(*target, timeout);
  if (connected && target->scheme == "https" &&
      !ShakeHands(*slot, url, *std::exchange(connected, std::nullopt), timeout)) {
    connected = ConnectTo(*target, timeout);
  }
  if (!connected) return;
  std::lock_guard lock(slot->mutex);
  if (slot->taken) {
    close(connected->socket);
    return;
  }
  slot->made = std::move(connected);
}

}  // namespace

ConnectionAhead::ConnectionAhead(const std::string& url, std::chrono::milliseconds connectTimeout)
    : slot_(std::make_shared<Slot>()) {
  // Detached: a name that never resolves keeps only this thread waiting, never the window.
  std::thread(Connect, slot_, url, connectTimeout).detach();
}

ConnectionAhead::~ConnectionAhead() {
  Slot& slot = *slot_;
  {
    std::unique_lock lock(slot.mutex);
    slot.taken = true;
    slot.loadedChanged.wait(lock, [&slot] { return slot.loaded; });
    if (slot.made) close(slot.made->socket);
    slot.made.reset();
    slot.multi.reset();
  }
  slot.ending = true;
  std::lock_guard calls(slot.calls);  // the thread makes no libcurl call after this
  slot.handshake.reset();
}

ReadyAhead ConnectionAhead::Take() {
  std::lock_guard lock(slot_->mutex);
  slot_->taken = true;
  ReadyAhead ready{std::exchange(slot_->made, std::nullopt), std::move(slot_->multi)};
  if (ready.connection && !StillOpen(ready.connection->socket)) {
    close(ready.connection->socket);
    ready.connection.reset();
  }
  return ready;
}

}  // namespace tovrik
