/*
 * Gives libcurl an already connected socket through its open-socket callback, in place of one it
 * would have to connect itself. Install keeps the connection and registers both callbacks with
 * this object as their user data, so it has to outlive the easy handle's use of them. For a new
 * socket libcurl runs the open callback first, which notes the descriptor in handed_ for the
 * option callback to compare.
 */
#include "net/socket_handover.h"

#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "net/curl_library.h"
#include "net/easy_option.h"
#include "net/transfer_error.h"

namespace tovrik {
namespace {

// Ports and IPv4 addresses are compared raw, as both sides hold them in network byte order; a
// family other than IPv4 or IPv6 never matches.
bool SamePeer(const curl_sockaddr& wanted, const ConnectedSocket& connected) {
  const auto& peer = reinterpret_cast<const sockaddr&>(connected.peer);
  if (wanted.family != peer.sa_family || wanted.addrlen != connected.peerLength) return false;
  if (wanted.family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(wanted.addr);
    const auto& b = reinterpret_cast<const sockaddr_in&>(connected.peer);
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
  }
  if (wanted.family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(wanted.addr);
    const auto& b = reinterpret_cast<const sockaddr_in6&>(connected.peer);
    return a.sin6_port == b.sin6_port &&
           std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
  }
  return false;
}

}  // namespace

struct SocketHandover::Callbacks {
  static curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto& handover = *static_cast<SocketHandover*>(user);
    if (handover.ahead_ && SamePeer(*address, *handover.ahead_)) {
      handover.handed_ = handover.ahead_->socket;
      // Ownership passes to libcurl here: the destructor finds nothing left to close, and a later
      // connection gets a new socket.
      handover.ahead_.reset();
      return handover.handed_;
    }
    const int socket =
        ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return socket < 0 ? CURL_SOCKET_BAD : socket;
  }

  static int OnSocketOptions(void* user, curl_socket_t socket, curlsocktype) {
    const auto& handover = *static_cast<const SocketHandover*>(user);
    // The "already connected" answer makes libcurl skip its own connect.
    return socket == handover.handed_ ? CURL_SOCKOPT_ALREADY_CONNECTED : CURL_SOCKOPT_OK;
  }
};

void SocketHandover::ListDeleter::operator()(curl_slist* list) const {
  Curl().slist_free_all(list);
}

SocketHandover::~SocketHandover() {
  if (ahead_) close(ahead_->socket);
}

void SocketHandover::Install(CURL* easy, std::optional<ConnectedSocket> ahead) {
  ahead_ = std::move(ahead);
  SetOption(easy, CURLOPT_OPENSOCKETFUNCTION, Callbacks::OnOpenSocket);
  SetOption(easy, CURLOPT_OPENSOCKETDATA, this);
  SetOption(easy, CURLOPT_SOCKOPTFUNCTION, Callbacks::OnSocketOptions);
  SetOption(easy, CURLOPT_SOCKOPTDATA, this);
  // A bracketed host is an IPv6 literal with no name to resolve; the callbacks set above still
  // apply.
  if (!ahead_ || ahead_->host.starts_with('[')) return;
  // "+" lets the entry age out of libcurl's DNS cache as usual.
  const bool v6 = ahead_->peer.ss_family == AF_INET6;
  // Host "h", port 80 and peer ::1 give "+h:80:[::1]"; the brackets keep the address's colons
  // apart from the separators.
  const std::string entry = "+" + ahead_->host + ":" + std::to_string(ahead_->port) + ":" +
                            (v6 ? "[" + ahead_->peerAddress + "]" : ahead_->peerAddress);
  resolved_.reset(Curl().slist_append(nullptr, entry.c_str()));
  if (!resolved_) throw HttpClientUnavailable("libcurl could not make a list");
  // libcurl keeps only the pointer, so the list stays in resolved_.
  SetOption(easy, CURLOPT_RESOLVE, resolved_.get());
}

}  // namespace tovrik
