#include "net/connection_ahead.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "net/certificate_store_ahead.h"
#include "net/http_transfer.h"

namespace tovrik {

struct ConnectionAhead::Slot {
  std::mutex mutex;
  std::condition_variable settledChanged;
  // libcurl is loaded, or could not be, and the program's end cannot meet its TLS library in
  // use here.
  bool settled = false;
  bool taken = false;  // what is made after this is dropped at once
  std::optional<ConnectedSocket> made;
  MultiHandle multi;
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
  CURLU* url = curl.url();
  if (url == nullptr) return std::nullopt;
  std::optional<HostAndPort> found;
  if (curl.url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK) {
    const std::string scheme = UrlPart(curl, url, CURLUPART_SCHEME, 0);
    const std::string host = UrlPart(curl, url, CURLUPART_HOST, 0);
    const std::string port = UrlPart(curl, url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!host.empty() && !port.empty()) found = HostAndPort{scheme, host, std::stol(port)};
  }
  curl.url_cleanup(url);
  return found;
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
bool Load() {
  try {
    Curl();
    return true;
  } catch (const HttpClientUnavailable&) {
    return false;  // the first choice says so
  }
}

void Settle(ConnectionAhead::Slot& slot) {
  std::lock_guard lock(slot.mutex);
  slot.settled = true;
  slot.settledChanged.notify_all();
}

// The store first: it takes a few milliseconds of this thread, the connection a round trip or
// more, and a choice made before both are ready still finds the store.
void BuildStore(ConnectionAhead::Slot& slot, std::chrono::milliseconds timeout) {
  MultiHandle multi = MultiWithCertificateStore(timeout);
  std::lock_guard lock(slot.mutex);
  if (!slot.taken) slot.multi = std::move(multi);
}

void Connect(const std::shared_ptr<ConnectionAhead::Slot>& slot, const std::string& url,
             std::chrono::milliseconds timeout) {
  const auto target = Load() ? HostOf(url) : std::nullopt;
  const bool storeAhead = target && target->scheme == "https" && Curl().opensslBackend;
  // Where OpenSSL frees itself at exit, the end waits for the store as well: in a process
  // that loaded OpenSSL before libcurl, such as one serving https itself.
  if (!storeAhead || Curl().opensslKeptAtExit) Settle(*slot);
  if (storeAhead) BuildStore(*slot, timeout);
  Settle(*slot);
  if (!target) return;
  std::optional<ConnectedSocket> connected = ConnectTo(*target, timeout);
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
  if (const auto unused = Take().connection) close(unused->socket);
  std::unique_lock lock(slot_->mutex);
  slot_->settledChanged.wait(lock, [this] { return slot_->settled; });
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
