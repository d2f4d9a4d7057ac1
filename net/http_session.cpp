#include "net/http_session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "net/curl_library.h"
#include "net/transfer_error.h"

namespace tovrik {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kConnectingWake{200};

struct ShareDeleter {
  void operator()(CURLSH* share) const { Curl().share_cleanup(share); }
};

template <typename Value>
void SetMulti(CURLM* multi, CURLMoption option, Value value) {
  const CURLMcode code = Curl().multi_setopt(multi, option, value);
  if (code != CURLM_OK) {
    throw TransferError(std::string("libcurl refused a multi option: ") +
                        Curl().multi_strerror(code));
  }
}

template <typename Value>
void SetShare(CURLSH* share, CURLSHoption option, Value value) {
  if (Curl().share_setopt(share, option, value) != CURLSHE_OK) {
    throw TransferError("libcurl refused a share option");
  }
}

// libcurl's internal handles carry no transfer of ours.
HttpSession::Transfer* TransferOf(CURL* easy) {
  char* transfer = nullptr;
  if (Curl().easy_getinfo(easy, CURLINFO_PRIVATE, &transfer) != CURLE_OK) return nullptr;
  return reinterpret_cast<HttpSession::Transfer*>(transfer);
}

// libcurl before 8.4.0 sets no timer for trying the next address of a name once one has not
// answered in its share of the connect limit, nor for starting that attempt: it finds out only
// when something runs the transfer, as curl's own loop does at least once a second (curl issue
// 11920, mended in 8.4.0). With those, the timer wakes every transfer that connects this often.
bool ConnectingNeedsWaking() {
  static const bool needed = Curl().version_info(CURLVERSION_NOW)->version_num < 0x080400;
  return needed;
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
    if (Transfer* transfer = TransferOf(easy)) {
      transfer->socket = events.read || events.write ? std::optional<int>(socket) : std::nullopt;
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

  // Set once the step that changed it is over (SetTimer): libcurl's manual forbids driving the
  // multi handle from inside its callbacks.
  static int OnTimer(CURLM*, long wait, void* user) {
    auto& session = *static_cast<HttpSession*>(user);
    if (wait < 0) {
      session.curlDue_.reset();
    } else {
      session.curlDue_ = Clock::now() + milliseconds(wait);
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
      throw TransferError("libcurl could not make the session's handles");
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
    throw TransferError("libcurl could not start a transfer");
  }
  running_.push_back(&transfer);
  // libcurl asks for the first step at once; taken here, it costs no pass of the event loop.
  // What it ends waits for the timer: the transfer's owner is still making it.
  Drive(CURL_SOCKET_TIMEOUT, 0);
  if (!ended_.empty()) curlDue_ = Clock::now();
  SetTimer();
}

// libcurl closes the connection of a transfer removed before its end rather than keep it
// half-read; the watcher hears of its sockets first.
void HttpSession::Remove(void* easy, Transfer& transfer) {
  std::erase(running_, &transfer);
  std::erase(ended_, &transfer);
  Curl().multi_remove_handle(handles_->multi.get(), easy);
  SetTimer();
}

void HttpSession::SocketReady(int socket, SocketEvents ready) {
  // Bytes arriving are what the stall limit counts, header bytes included.
  if (ready.read) {
    for (Transfer* transfer : running_) {
      if (transfer->socket == socket) transfer->SawBytes();
    }
  }
  Step(socket, (ready.read ? CURL_CSELECT_IN : 0) | (ready.write ? CURL_CSELECT_OUT : 0));
}

void HttpSession::TimerFired() {
  if (!handles_) return;
  const bool connecting =
      ConnectingNeedsWaking() && std::any_of(running_.begin(), running_.end(),
                                             [](const Transfer* t) { return t->Connecting(); });
  Step(connecting ? kEveryTransfer : CURL_SOCKET_TIMEOUT, 0);
}

// libcurl asks to be called again at once between the stages of a transfer; a zero wait would
// cost a pass of the event loop, over 0.1 ms under glib, each time. One more call at once, and
// the timer only if it asks again, so a long run of such calls still lets the window's events
// through.
void HttpSession::Step(int socket, int events) {
  if (!handles_) return;
  Drive(socket, events);
  if (curlDue_ && *curlDue_ <= Clock::now()) Drive(CURL_SOCKET_TIMEOUT, 0);
  ReportEnded();
  SetTimer();
}

void HttpSession::Drive(int socket, int events) {
  int running = 0;
  const CURLMcode code =
      socket == kEveryTransfer
          ? Curl().multi_socket_all(handles_->multi.get(), &running)
          : Curl().multi_socket_action(handles_->multi.get(), socket, events, &running);
  if (code != CURLM_OK) {
    for (Transfer* transfer : running_) {
      if (transfer->Failed(Curl().multi_strerror(code))) ended_.push_back(transfer);
    }
  } else {
    TakeMessages();
  }
  const Clock::time_point now = Clock::now();
  const bool wakeConnecting = ConnectingNeedsWaking();
  limitsDue_.reset();
  for (Transfer* transfer : running_) {
    const Transfer::LimitCheck check = transfer->CheckLimits(now);
    if (check.ended) ended_.push_back(transfer);
    if (!check.next) continue;
    Clock::time_point next = *check.next;
    if (wakeConnecting && transfer->Connecting()) next = std::min(next, now + kConnectingWake);
    if (!limitsDue_ || next < *limitsDue_) limitsDue_ = next;
  }
}

// Once the step is over, not inside it: an owner told of its transfer's end may drop it, start
// others or run a nested event loop (a message box) that steps the session again, none of which
// may happen while libcurl's messages or the transfers are being gone through. Remove takes a
// dropped transfer off the queue.
void HttpSession::ReportEnded() {
  while (!ended_.empty()) {
    Transfer* const transfer = ended_.front();
    ended_.pop_front();
    transfer->Report();
  }
}

// libcurl's word on the transfers it is done with.
void HttpSession::TakeMessages() {
  int queued = 0;
  while (const CURLMsg* message = Curl().multi_info_read(handles_->multi.get(), &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    if (message->data.result == CURLE_OK) NoteProtocol(message->easy_handle);
    Transfer* const transfer = TransferOf(message->easy_handle);
    if (transfer != nullptr && transfer->Ended(message->data.result)) ended_.push_back(transfer);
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
  return !multiplexes_ && openSockets_ <= running_.size() + 1;
}

void HttpSession::SetTimer() {
  std::optional<Clock::time_point> due = curlDue_;
  if (limitsDue_ && (!due || *limitsDue_ < *due)) due = limitsDue_;
  if (!due) {
    watcher_.StartTimer(std::nullopt);
    return;
  }
  const auto left = std::chrono::ceil<milliseconds>(*due - Clock::now());
  watcher_.StartTimer(std::max(left, milliseconds(0)));
}

}  // namespace tovrik
