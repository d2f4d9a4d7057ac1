#include "net/http_transfer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "net/curl_library.h"

namespace tovrik {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* handle) const { Curl().easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { Curl().multi_cleanup(multi); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { Curl().url_cleanup(url); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

using Kind = TransferError::Kind;

// What the user can be told apart; a connect that timed out never connected.
Kind KindOf(CURLcode code, bool connected) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Kind::BadAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return Kind::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
      return connected ? Kind::TooSlow : Kind::Unreachable;
    case CURLE_FILESIZE_EXCEEDED:
      return Kind::TooLarge;
    case CURLE_TOO_MANY_REDIRECTS:
      return Kind::TooManyRedirects;
    default:
      return Kind::Broken;
  }
}

// Refuses what curl would otherwise guess at, such as an address without a scheme.
UrlHandle ParseAddress(const std::string& url) {
  UrlHandle parsed(Curl().url());
  if (!parsed) throw HttpClientUnavailable("libcurl could not make a URL handle");
  const CURLUcode code = Curl().url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (code != CURLUE_OK) {
    throw TransferError(Kind::BadAddress, url,
                        std::string("bad address: ") + Curl().url_strerror(code));
  }
  return parsed;
}

template <typename Value>
void Set(CURL* handle, CURLoption option, Value value) {
  const CURLcode code = Curl().easy_setopt(handle, option, value);
  if (code != CURLE_OK) {
    throw HttpClientUnavailable(std::string("libcurl refused an option: ") +
                                Curl().easy_strerror(code));
  }
}

template <typename Value>
void SetMulti(CURLM* multi, CURLMoption option, Value value) {
  const CURLMcode code = Curl().multi_setopt(multi, option, value);
  if (code != CURLM_OK) {
    throw HttpClientUnavailable(std::string("libcurl refused a multi option: ") +
                                Curl().multi_strerror(code));
  }
}

}  // namespace

// What the callbacks see of one transfer, and why it was stopped if it was.
struct HttpTransfer::State {
  State(std::string transferUrl, const FetchLimits& transferLimits, SocketWatcher& transferWatcher)
      : url(std::move(transferUrl)), limits(transferLimits), watcher(transferWatcher) {}

  void Configure();
  void Run(curl_socket_t socket, int events);
  void CheckStall();
  void ReserveDeclaredLength();
  TransferError Failure() const;

  std::string url;
  FetchLimits limits;
  SocketWatcher& watcher;
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
  std::string body;
  Clock::time_point lastActivity = Clock::now();
  curl_off_t lastDownloaded = 0;
  std::optional<Clock::time_point> curlDeadline;
  std::optional<CURLcode> result;  // set once done
  std::string abortReason;         // with abortKind, when the transfer was stopped here
  Kind abortKind = Kind::Broken;
  // Last, so they go first: their callbacks may still read the members above.
  UrlHandle address;
  EasyHandle easy;
  MultiHandle multi;
  bool attached = false;
};

namespace {

using State = HttpTransfer::State;

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<State*>(user);
  const size_t bytes = size * count;
  state.lastActivity = Clock::now();
  // libcurl hands over decompressed bytes, so a small compressed body cannot grow past this.
  if (bytes > state.limits.maxBodyBytes - state.body.size()) {
    state.abortReason =
        "the body is larger than " + std::to_string(state.limits.maxBodyBytes) + " bytes";
    state.abortKind = Kind::TooLarge;
    return 0;
  }
  if (state.body.empty()) state.ReserveDeclaredLength();
  state.body.append(data, bytes);
  return bytes;
}

size_t OnHeader(char*, size_t size, size_t count, void* user) {
  static_cast<State*>(user)->lastActivity = Clock::now();
  return size * count;
}

// Compressed bytes that give no output yet still count as life on the line.
int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
  auto& state = *static_cast<State*>(user);
  if (downloaded != state.lastDownloaded) {
    state.lastDownloaded = downloaded;
    state.lastActivity = Clock::now();
  }
  return 0;
}

int OnSocket(CURL*, curl_socket_t socket, int what, void* user, void*) {
  const SocketEvents events{what == CURL_POLL_IN || what == CURL_POLL_INOUT,
                            what == CURL_POLL_OUT || what == CURL_POLL_INOUT};
  static_cast<State*>(user)->watcher.WatchSocket(socket, events);
  return 0;
}

int OnTimer(CURLM*, long milliseconds, void* user) {
  auto& state = *static_cast<State*>(user);
  if (milliseconds < 0) {
    state.curlDeadline.reset();
  } else {
    state.curlDeadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  }
  return 0;
}

}  // namespace

// Room for the whole body at once, so a long page is not copied at every doubling; the
// declared length is only believed up to the limit.
void State::ReserveDeclaredLength() {
  curl_off_t declared = -1;
  if (Curl().easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) != CURLE_OK ||
      declared <= 0) {
    return;
  }
  body.reserve(std::min(static_cast<size_t>(declared), limits.maxBodyBytes));
}

void State::Configure() {
  CURL* handle = easy.get();
  Set(handle, CURLOPT_CURLU, address.get());
  Set(handle, CURLOPT_HTTPGET, 1L);
  Set(handle, CURLOPT_NOSIGNAL, 1L);
  Set(handle, CURLOPT_ERRORBUFFER, errorBuffer.data());
  Set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  Set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  Set(handle, CURLOPT_FOLLOWLOCATION, 1L);
  Set(handle, CURLOPT_MAXREDIRS, limits.maxRedirects);
  // A 15 KB list page is 1.7 KB in gzip; libcurl unpacks it before OnBody counts the bytes.
  Set(handle, CURLOPT_ACCEPT_ENCODING, "gzip");
  Set(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
  Set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
  Set(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
  Set(handle, CURLOPT_WRITEFUNCTION, OnBody);
  Set(handle, CURLOPT_WRITEDATA, this);
  Set(handle, CURLOPT_HEADERFUNCTION, OnHeader);
  Set(handle, CURLOPT_HEADERDATA, this);
  Set(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
  Set(handle, CURLOPT_XFERINFODATA, this);
  Set(handle, CURLOPT_NOPROGRESS, 0L);
  SetMulti(multi.get(), CURLMOPT_SOCKETFUNCTION, OnSocket);
  SetMulti(multi.get(), CURLMOPT_SOCKETDATA, this);
  SetMulti(multi.get(), CURLMOPT_TIMERFUNCTION, OnTimer);
  SetMulti(multi.get(), CURLMOPT_TIMERDATA, this);
}

void State::Run(curl_socket_t socket, int events) {
  int running = 0;
  const CURLMcode code = Curl().multi_socket_action(multi.get(), socket, events, &running);
  if (code != CURLM_OK) {
    abortReason = Curl().multi_strerror(code);
    result = CURLE_FAILED_INIT;
    return;
  }
  int queued = 0;
  while (const CURLMsg* message = Curl().multi_info_read(multi.get(), &queued)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  if (!result) CheckStall();
}

// libcurl's own low-speed limit counts whole seconds; this counts milliseconds.
void State::CheckStall() {
  if (Clock::now() - lastActivity < limits.stallTimeout) return;
  abortReason = "no data arrived for " + std::to_string(limits.stallTimeout.count()) + " ms";
  abortKind = Kind::Silent;
  result = CURLE_OPERATION_TIMEDOUT;
}

// libcurl's words; for a connection that failed, the system's as well, which libcurl leaves out.
TransferError State::Failure() const {
  if (!abortReason.empty()) return {abortKind, url, abortReason};
  curl_off_t connectTime = 0;
  Curl().easy_getinfo(easy.get(), CURLINFO_CONNECT_TIME_T, &connectTime);
  const Kind kind = KindOf(*result, connectTime > 0);
  std::string reason = errorBuffer[0] != '\0' ? errorBuffer.data() : Curl().easy_strerror(*result);
  long osError = 0;
  Curl().easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &osError);
  if (kind == Kind::Unreachable && osError != 0) {
    const std::string systemReason = std::strerror(static_cast<int>(osError));
    if (reason.find(systemReason) == std::string::npos) reason += " (" + systemReason + ")";
  }
  return {kind, url, reason};
}

HttpTransfer::HttpTransfer(const std::string& url, const FetchLimits& limits,
                           SocketWatcher& watcher)
    : state_(std::make_unique<State>(url, limits, watcher)) {
  State& state = *state_;
  state.easy.reset(Curl().easy_init());
  if (!state.easy) throw HttpClientUnavailable("libcurl could not make a transfer handle");
  state.multi.reset(Curl().multi_init());
  if (!state.multi) throw HttpClientUnavailable("libcurl could not make a multi handle");
  state.address = ParseAddress(url);
  state.Configure();
  state.lastActivity = Clock::now();
  if (Curl().multi_add_handle(state.multi.get(), state.easy.get()) != CURLM_OK) {
    throw HttpClientUnavailable("libcurl could not start a transfer");
  }
  state.attached = true;
}

// Removing the handle closes an unfinished connection; the watcher hears of it first.
HttpTransfer::~HttpTransfer() {
  if (state_->attached) Curl().multi_remove_handle(state_->multi.get(), state_->easy.get());
}

void HttpTransfer::SocketReady(int socket, SocketEvents ready) {
  const int events = (ready.read ? CURL_CSELECT_IN : 0) | (ready.write ? CURL_CSELECT_OUT : 0);
  state_->Run(socket, events);
}

void HttpTransfer::WaitOver() { state_->Run(CURL_SOCKET_TIMEOUT, 0); }

std::chrono::milliseconds HttpTransfer::WaitLimit() const {
  Clock::time_point deadline = state_->lastActivity + state_->limits.stallTimeout;
  if (state_->curlDeadline) deadline = std::min(deadline, *state_->curlDeadline);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

bool HttpTransfer::done() const { return state_->result.has_value(); }

HttpResponse HttpTransfer::TakeResponse() {
  State& state = *state_;
  if (!state.result) throw std::logic_error("HttpTransfer: the response of a running transfer");
  if (*state.result != CURLE_OK) throw state.Failure();
  HttpResponse response;
  Curl().easy_getinfo(state.easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
  const char* contentType = nullptr;
  Curl().easy_getinfo(state.easy.get(), CURLINFO_CONTENT_TYPE, &contentType);
  if (contentType != nullptr) response.contentType = contentType;
  response.body = std::move(state.body);
  return response;
}

}  // namespace tovrik
