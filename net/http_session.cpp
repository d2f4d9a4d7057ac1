#include "net/http_session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "net/curl_library.h"
#include "net/transfer_error.h"

namespace tovrik {
namespace {

struct ShareDeleter {
  void operator()(CURLSH* share) const { Curl().share_cleanup(share); }
};

template <typename Value>
void SetMulti(CURLM* multi, CURLMoption option, Value value) {
  const CURLMcode code = Curl().multi_setopt(multi, option, value);
  if (code != CURLM_OK) {
    throw HttpClientUnavailable(std::string("libcurl refused a multi option: ") +
                                Curl().multi_strerror(code));
  }
}

template <typename Value>
void SetShare(CURLSH* share, CURLSHoption option, Value value) {
  if (Curl().share_setopt(share, option, value) != CURLSHE_OK) {
    throw HttpClientUnavailable("libcurl refused a share option");
  }
}

}  // namespace

// The connection cache, the DNS cache and the certificate store are the multi handle's own;
// TLS sessions are an easy handle's unless shared, and each choice has an easy handle of its
// own.
struct HttpSession::Handles {
  std::unique_ptr<CURLSH, ShareDeleter> share;
  MultiHandle multi;  // after the share, so it goes first
};

struct HttpSession::Callbacks {
  static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* user, void*) {
    auto& session = *static_cast<HttpSession*>(user);
    const SocketEvents events{what == CURL_POLL_IN || what == CURL_POLL_INOUT,
                              what == CURL_POLL_OUT || what == CURL_POLL_INOUT};
    if (events.read || events.write) {
      session.sockets_[socket] = easy;
    } else {
      session.sockets_.erase(socket);
    }
    session.watcher_.WatchSocket(socket, events);
    return 0;
  }

  // Every socket of a connection is opened and closed here, so the session knows how many
  // connections libcurl holds, those kept idle included.
  static curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    const int socket =
        ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket == -1) return CURL_SOCKET_BAD;
    ++static_cast<HttpSession*>(user)->openSockets_;
    return socket;
  }

  static int OnCloseSocket(void* user, curl_socket_t socket) {
    --static_cast<HttpSession*>(user)->openSockets_;
    return ::close(socket);
  }

  static int OnTimer(CURLM*, long milliseconds, void* user) {
    auto& session = *static_cast<HttpSession*>(user);
    if (milliseconds < 0) {
      session.curlDeadline_.reset();
    } else {
      session.curlDeadline_ = Clock::now() + std::chrono::milliseconds(milliseconds);
    }
    return 0;
  }
};

HttpSession::HttpSession(SocketWatcher& watcher) : watcher_(watcher) {}

HttpSession::~HttpSession() = default;

void HttpSession::Add(void* easy, Transfer& transfer) {
  if (!handles_) {
    auto handles = std::make_unique<Handles>();
    handles->share.reset(Curl().share_init());
    handles->multi.reset(Curl().multi_init());
    if (!handles->share || !handles->multi) {
      throw HttpClientUnavailable("libcurl could not make the session's handles");
    }
    SetShare(handles->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    SetMulti(handles->multi.get(), CURLMOPT_SOCKETFUNCTION, Callbacks::OnSocket);
    SetMulti(handles->multi.get(), CURLMOPT_SOCKETDATA, this);
    SetMulti(handles->multi.get(), CURLMOPT_TIMERFUNCTION, Callbacks::OnTimer);
    SetMulti(handles->multi.get(), CURLMOPT_TIMERDATA, this);
    handles_ = std::move(handles);
  }
  if (Curl().easy_setopt(easy, CURLOPT_SHARE, handles_->share.get()) != CURLE_OK ||
      Curl().easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, Callbacks::OnOpenSocket) != CURLE_OK ||
      Curl().easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this) != CURLE_OK ||
      Curl().easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, Callbacks::OnCloseSocket) != CURLE_OK ||
      Curl().easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this) != CURLE_OK ||
      Curl().multi_add_handle(handles_->multi.get(), easy) != CURLM_OK) {
    throw HttpClientUnavailable("libcurl could not start a transfer");
  }
  transfers_[easy] = &transfer;
}

// libcurl closes the connection of a transfer removed before its end rather than keep it
// half-read; the watcher hears of its sockets first.
void HttpSession::Remove(void* easy) {
  transfers_.erase(easy);
  std::erase(ended_, easy);
  Curl().multi_remove_handle(handles_->multi.get(), easy);
  std::erase_if(sockets_, [easy](const auto& socket) { return socket.second == easy; });
}

void HttpSession::SocketReady(int socket, SocketEvents ready) {
  // Bytes arriving are what the stall limit counts, header bytes included.
  if (ready.read) {
    const auto served = sockets_.find(socket);
    if (served != sockets_.end()) {
      const auto transfer = transfers_.find(served->second);
      if (transfer != transfers_.end()) transfer->second->SawBytes();
    }
  }
  Run(socket, (ready.read ? CURL_CSELECT_IN : 0) | (ready.write ? CURL_CSELECT_OUT : 0));
}

// libcurl sets no timer for trying the next address of a name once one has not answered in its
// share of the connect limit, nor for starting that attempt: it finds out only when it runs the
// transfer, as curl's own loop runs every transfer at least once a second. While one connects,
// the wait is short (NextLimit) and its end runs every transfer.
void HttpSession::WaitOver() {
  const bool connecting =
      std::any_of(transfers_.begin(), transfers_.end(),
                  [](const auto& transfer) { return transfer.second->Connecting(); });
  Run(connecting ? kEveryTransfer : CURL_SOCKET_TIMEOUT, 0);
}

void HttpSession::Run(int socket, int events) {
  if (!handles_) return;
  int running = 0;
  const CURLMcode code =
      socket == kEveryTransfer
          ? Curl().multi_socket_all(handles_->multi.get(), &running)
          : Curl().multi_socket_action(handles_->multi.get(), socket, events, &running);
  if (code != CURLM_OK) {
    for (const auto& [easy, transfer] : transfers_) {
      if (transfer->Failed(Curl().multi_strerror(code))) ended_.push_back(easy);
    }
  } else {
    TakeMessages();
    for (const auto& [easy, transfer] : transfers_) {
      if (transfer->CheckLimits()) ended_.push_back(easy);
    }
  }
  ReportEnded();
}

// Once the step is over, not inside it: an owner told of its transfer's end may drop it, start
// others or run a nested event loop (a message box) that steps the session again, none of which
// may happen while libcurl's messages or the transfers are being gone through. Remove takes a
// dropped transfer off the queue.
void HttpSession::ReportEnded() {
  while (!ended_.empty()) {
    void* const easy = ended_.front();
    ended_.pop_front();
    transfers_.at(easy)->Report();
  }
}

// libcurl's word on the transfers it is done with.
void HttpSession::TakeMessages() {
  int queued = 0;
  while (const CURLMsg* message = Curl().multi_info_read(handles_->multi.get(), &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    if (message->data.result == CURLE_OK) NoteProtocol(message->easy_handle);
    const auto transfer = transfers_.find(message->easy_handle);
    if (transfer != transfers_.end() && transfer->second->Ended(message->data.result)) {
      ended_.push_back(transfer->first);
    }
  }
}

void HttpSession::NoteProtocol(void* easy) {
  long version = CURL_HTTP_VERSION_NONE;
  if (Curl().easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version) == CURLE_OK) {
    multiplexes_ = version >= CURL_HTTP_VERSION_2_0;
  }
}

// A transfer that has no connection yet counts as using one: it is about to.
bool HttpSession::TakesTheLastIdleConnection() const {
  return !multiplexes_ && openSockets_ <= transfers_.size() + 1;
}

std::optional<std::chrono::milliseconds> HttpSession::WaitLimit() const {
  std::optional<Clock::time_point> deadline = curlDeadline_;
  for (const auto& [easy, transfer] : transfers_) {
    const auto next = transfer->NextLimit();
    if (next && (!deadline || *next < *deadline)) deadline = next;
  }
  if (!deadline) return std::nullopt;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace tovrik
