#include "net/http_transfer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "net/curl_library.h"

namespace tovrik {
namespace {

using Clock = HttpSession::Clock;

using Kind = TransferError::Kind;

// A refusal means this libcurl cannot do what the viewer needs of it.
template <typename Value>
void SetOption(CURL* easy, CURLoption option, Value value) {
  const CURLcode code = Curl().easy_setopt(easy, option, value);
  if (code != CURLE_OK) {
    throw TransferError("libcurl refused option " + std::to_string(option) + ": " +
                        Curl().easy_strerror(code));
  }
}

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
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return Kind::Certificate;
    default:
      return Kind::Broken;
  }
}

// Refuses what curl would otherwise guess at, such as an address without a scheme.
UrlHandle ParseAddress(const std::string& url) {
  UrlHandle parsed(Curl().url());
  if (!parsed) throw TransferError("libcurl could not make a URL handle");
  const CURLUcode code = Curl().url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (code != CURLUE_OK) {
    throw TransferError(Kind::BadAddress, url,
                        std::string("bad address: ") + Curl().url_strerror(code));
  }
  return parsed;
}

}  // namespace

// What the callbacks see of one transfer, and why it was stopped if it was.
struct HttpTransfer::State final : HttpSession::Transfer {
  State(std::string transferUrl, const FetchLimits& transferLimits, HttpTransfer::Ended ended)
      : url(std::move(transferUrl)), limits(transferLimits), tell(std::move(ended)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void Configure();
  void AskIfChanged(const Validators& validators);
  std::string Header(const char* name) const;
  void ReserveDeclaredLength();
  TransferError Failure() const;
  HttpResponse Response();

  void SawBytes() override { lastActivity = Clock::now(); }
  bool Ended(int curlCode) override {
    if (result) return false;
    result = static_cast<CURLcode>(curlCode);
    return true;
  }
  bool Failed(std::string reason) override {
    if (result) return false;
    abortReason = std::move(reason);
    result = CURLE_FAILED_INIT;
    return true;
  }
  LimitCheck CheckLimits(Clock::time_point now) override;
  void Report() override;
  bool Connecting() const override;

  std::string url;
  FetchLimits limits;
  HttpTransfer::Ended tell;
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
  std::string body;
  Clock::time_point start = Clock::now();
  Clock::time_point lastActivity = start;
  HeaderList requestHeaders;
  std::optional<CURLcode> result;  // set once done
  std::string abortReason;         // with abortKind, when the transfer was stopped here
  Kind abortKind = Kind::Broken;
  // Last, so they go first: their callbacks may still read the members above.
  UrlHandle address;
  EasyHandle easy;
};

namespace {

using State = HttpTransfer::State;

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<State*>(user);
  const size_t bytes = size * count;
  // libcurl hands over decompressed bytes, so a small compressed body cannot grow past this.
  if (bytes > state.limits.maxBodyBytes - state.body.size()) {
    state.abortReason =
        "the body is larger than " + std::to_string(state.limits.maxBodyBytes) + " bytes";
    state.abortKind = Kind::TooLarge;
    return 0;
  }
  if (state.body.empty()) state.ReserveDeclaredLength();
  state.body.append(data, bytes);
  // Where a connection carries several transfers, its socket names only one of them.
  state.SawBytes();
  return bytes;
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
  SetOption(handle, CURLOPT_CURLU, address.get());
  SetOption(handle, CURLOPT_HTTPGET, 1L);
  SetOption(handle, CURLOPT_NOSIGNAL, 1L);
  // Dropping a transfer that is still resolving a name leaves libcurl's resolver thread to end
  // on its own, instead of waiting for it.
  SetOption(handle, CURLOPT_QUICK_EXIT, 1L);
  SetOption(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  SetOption(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
  // Debian's libcurl names both the system's certificate bundle and its folder; libcurl keeps
  // the store it builds on the multi handle only when it comes from the bundle alone, and the
  // bundle holds every certificate of the folder.
  const char* bundle = nullptr;
  if (limits.caBundle != nullptr) {  // a test's CA, alone
    SetOption(handle, CURLOPT_CAINFO, limits.caBundle);
    SetOption(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  } else if (Curl().easy_getinfo(handle, CURLINFO_CAINFO, &bundle) == CURLE_OK &&
             bundle != nullptr) {
    SetOption(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  SetOption(handle, CURLOPT_ERRORBUFFER, errorBuffer.data());
  SetOption(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  SetOption(handle, CURLOPT_FOLLOWLOCATION, 1L);
  SetOption(handle, CURLOPT_MAXREDIRS, limits.maxRedirects);
  // A 15 KB list page is 1.7 KB in gzip; libcurl unpacks it before OnBody counts the bytes.
  SetOption(handle, CURLOPT_ACCEPT_ENCODING, "gzip");
  SetOption(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
  SetOption(handle, CURLOPT_WRITEFUNCTION, OnBody);
  SetOption(handle, CURLOPT_WRITEDATA, this);
  SetOption(handle, CURLOPT_PRIVATE, static_cast<HttpSession::Transfer*>(this));
}

// Until a connection is made for it, or one kept is given to it and answers.
bool State::Connecting() const {
  curl_off_t connected = 0;
  long headerBytes = 0;
  Curl().easy_getinfo(easy.get(), CURLINFO_CONNECT_TIME_T, &connected);
  Curl().easy_getinfo(easy.get(), CURLINFO_HEADER_SIZE, &headerBytes);
  return !result && connected == 0 && headerBytes == 0;
}

// libcurl's own limits count whole seconds, and its total restarts with each redirect; these
// count milliseconds from the transfer's start.
State::LimitCheck State::CheckLimits(Clock::time_point now) {
  if (result) return {};
  if (now - start >= limits.totalTimeout) {
    abortReason = "it took longer than " + std::to_string(limits.totalTimeout.count()) + " ms";
    abortKind = Kind::TooSlow;
  } else if (now - lastActivity >= limits.stallTimeout) {
    abortReason = "no data arrived for " + std::to_string(limits.stallTimeout.count()) + " ms";
    abortKind = Kind::Silent;
  } else {
    return {false, std::min(lastActivity + limits.stallTimeout, start + limits.totalTimeout)};
  }
  result = CURLE_OPERATION_TIMEDOUT;
  return {true, std::nullopt};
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

// The last response's; its header if it gave the one named, else empty.
std::string State::Header(const char* name) const {
  curl_header* header = nullptr;
  if (Curl().easy_header(easy.get(), name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK ||
      header == nullptr || header->value == nullptr) {
    return {};
  }
  return header->value;
}

HttpResponse State::Response() {
  HttpResponse response;
  Curl().easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
  const char* contentType = nullptr;
  Curl().easy_getinfo(easy.get(), CURLINFO_CONTENT_TYPE, &contentType);
  if (contentType != nullptr) response.contentType = contentType;
  response.body = std::move(body);
  response.validators = {Header("ETag"), Header("Last-Modified")};
  return response;
}

// The board's own words handed back, as libcurl read them from its answer's head, which holds
// no line end: the one header of ours besides Accept-Encoding.
void State::AskIfChanged(const Validators& validators) {
  const bool byTag = !validators.etag.empty();
  const std::string& value = byTag ? validators.etag : validators.lastModified;
  const std::string line = (byTag ? "If-None-Match: " : "If-Modified-Since: ") + value;
  requestHeaders.reset(Curl().slist_append(nullptr, line.c_str()));
  if (!requestHeaders) throw TransferError("libcurl could not make a request header");
  SetOption(easy.get(), CURLOPT_HTTPHEADER, requestHeaders.get());
}

// The owner may destroy the transfer, and this with it, inside the call.
void State::Report() {
  const HttpTransfer::Ended ended = std::move(tell);
  ended(*result == CURLE_OK ? TransferOutcome(Response()) : TransferOutcome(Failure()));
}

HttpTransfer::HttpTransfer(HttpSession& session, const std::string& url, const FetchLimits& limits,
                           Ended ended, ConnectionUse use, const Validators& ifChanged)
    : session_(session), state_(std::make_unique<State>(url, limits, std::move(ended))) {
  State& state = *state_;
  state.easy.reset(Curl().easy_init());
  if (!state.easy) throw TransferError("libcurl could not make a transfer handle");
  state.address = ParseAddress(url);
  state.Configure();
  if (!ifChanged.empty()) state.AskIfChanged(ifChanged);
  // Until the board has said it multiplexes, libcurl would hold every new transfer for the
  // connection being opened, and a choice for a fetch ahead the board is slow to answer; once
  // a handshake's ALPN has told it, libcurl shares that connection without being asked to wait.
  if (session_.multiplexes()) SetOption(state.easy.get(), CURLOPT_PIPEWAIT, 1L);
  if (use == ConnectionUse::LeaveTheLastIdle && session_.TakesTheLastIdleConnection()) {
    SetOption(state.easy.get(), CURLOPT_FRESH_CONNECT, 1L);
  }
  state.start = state.lastActivity = Clock::now();
  session_.Add(state.easy.get(), state);
}

HttpSession::Clock::time_point HttpTransfer::lastActivity() const { return state_->lastActivity; }

bool HttpTransfer::opening() const {
  curl_off_t ready = 0;
  Curl().easy_getinfo(state_->easy.get(), CURLINFO_PRETRANSFER_TIME_T, &ready);
  return !state_->result && ready == 0;
}

HttpTransfer::~HttpTransfer() {
  if (state_->easy) session_.Remove(state_->easy.get(), *state_);
}

}  // namespace tovrik
