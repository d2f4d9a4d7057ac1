#include "net/http_get.h"

#include <algorithm>
#include <memory>
#include <string_view>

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
struct HeaderListDeleter {
  void operator()(curl_slist* headers) const { Curl().slist_free_all(headers); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// What the callbacks see of one transfer, and why they stopped it if they did.
struct Transfer {
  Transfer(CURL* transferHandle, const FetchLimits& transferLimits)
      : handle(transferHandle), limits(transferLimits) {}

  CURL* handle;
  const FetchLimits& limits;
  std::string body;
  Clock::time_point lastActivity = Clock::now();
  curl_off_t lastDownloaded = 0;
  std::string abortReason;
};

[[noreturn]] void Fail(const std::string& url, std::string_view why) {
  throw TransferError("HTTP GET of \"" + url + "\" failed: " + std::string(why));
}

// Room for the whole body at once, so a long page is not copied at every doubling; the
// declared length is only believed up to the limit.
void ReserveDeclaredLength(Transfer& transfer) {
  curl_off_t declared = -1;
  if (Curl().easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) !=
          CURLE_OK ||
      declared <= 0) {
    return;
  }
  transfer.body.reserve(std::min(static_cast<size_t>(declared), transfer.limits.maxBodyBytes));
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  transfer.lastActivity = Clock::now();
  if (bytes > transfer.limits.maxBodyBytes - transfer.body.size()) {
    transfer.abortReason =
        "the body is larger than " + std::to_string(transfer.limits.maxBodyBytes) + " bytes";
    return 0;
  }
  if (transfer.body.empty()) ReserveDeclaredLength(transfer);
  transfer.body.append(data, bytes);
  return bytes;
}

size_t OnHeader(char*, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->lastActivity = Clock::now();
  return size * count;
}

// libcurl's own low-speed limit counts whole seconds; this counts milliseconds.
int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (downloaded != transfer.lastDownloaded) {
    transfer.lastDownloaded = downloaded;
    transfer.lastActivity = now;
  }
  if (now - transfer.lastActivity >= transfer.limits.stallTimeout) {
    transfer.abortReason =
        "no data arrived for " + std::to_string(transfer.limits.stallTimeout.count()) + " ms";
    return 1;
  }
  return 0;
}

// Refuses what curl would otherwise guess at, such as an address without a scheme.
UrlHandle ParseAddress(const std::string& url) {
  UrlHandle parsed(Curl().url());
  if (!parsed) throw HttpClientUnavailable("libcurl could not make a URL handle");
  const CURLUcode code = Curl().url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (code != CURLUE_OK) Fail(url, std::string("bad address: ") + Curl().url_strerror(code));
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

// An empty "Accept-Encoding:" keeps libcurl from sending the header it would make.
HeaderList WithoutAcceptEncoding() {
  HeaderList headers(Curl().slist_append(nullptr, "Accept-Encoding:"));
  if (!headers) throw HttpClientUnavailable("libcurl could not make a header list");
  return headers;
}

void Configure(CURL* handle, CURLU* url, const curl_slist* headers, Transfer& transfer,
               char* errorBuffer) {
  const FetchLimits& limits = transfer.limits;
  Set(handle, CURLOPT_CURLU, url);
  Set(handle, CURLOPT_HTTPGET, 1L);
  Set(handle, CURLOPT_NOSIGNAL, 1L);
  Set(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  Set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  Set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  Set(handle, CURLOPT_FOLLOWLOCATION, 1L);
  Set(handle, CURLOPT_MAXREDIRS, limits.maxRedirects);
  // Decoding stays on for a server that compresses anyway, but none is asked for: the board
  // server's Brotli takes 40 ms over a 15 KB list page that it sends whole in under one.
  Set(handle, CURLOPT_ACCEPT_ENCODING, "");
  Set(handle, CURLOPT_HTTPHEADER, headers);
  Set(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
  Set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
  Set(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
  Set(handle, CURLOPT_WRITEFUNCTION, OnBody);
  Set(handle, CURLOPT_WRITEDATA, &transfer);
  Set(handle, CURLOPT_HEADERFUNCTION, OnHeader);
  Set(handle, CURLOPT_HEADERDATA, &transfer);
  Set(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
  Set(handle, CURLOPT_XFERINFODATA, &transfer);
  Set(handle, CURLOPT_NOPROGRESS, 0L);
}

// Keeps the easy handle in the multi handle only for as long as this lives.
class Attached {
 public:
  Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
    if (Curl().multi_add_handle(multi, easy) != CURLM_OK) {
      throw HttpClientUnavailable("libcurl could not start a transfer");
    }
  }
  ~Attached() { Curl().multi_remove_handle(multi_, easy_); }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;

 private:
  CURLM* multi_;
  CURL* easy_;
};

int MillisecondsUntilStall(const Transfer& transfer) {
  const auto left = transfer.limits.stallTimeout - (Clock::now() - transfer.lastActivity);
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::clamp<decltype(milliseconds)>(milliseconds, 1, 1000));
}

// curl_easy_perform wakes only about once a second when the line is quiet; waiting here with
// our own deadline lets the progress callback notice a stall within milliseconds.
CURLcode Perform(CURL* easy, const Transfer& transfer, const std::string& url) {
  const MultiHandle multi(Curl().multi_init());
  if (!multi) throw HttpClientUnavailable("libcurl could not make a multi handle");
  const Attached attached(multi.get(), easy);
  for (int running = 1; running != 0;) {
    CURLMcode code = Curl().multi_perform(multi.get(), &running);
    if (code == CURLM_OK && running != 0) {
      code = Curl().multi_poll(multi.get(), nullptr, 0, MillisecondsUntilStall(transfer), nullptr);
    }
    if (code != CURLM_OK) Fail(url, Curl().multi_strerror(code));
  }
  int queued = 0;
  const CURLMsg* message = Curl().multi_info_read(multi.get(), &queued);
  if (message == nullptr || message->msg != CURLMSG_DONE) Fail(url, "libcurl lost the transfer");
  return message->data.result;
}

}  // namespace

HttpResponse HttpGet(const std::string& url, const FetchLimits& limits) {
  EasyHandle handle(Curl().easy_init());
  if (!handle) throw HttpClientUnavailable("libcurl could not make a transfer handle");
  const UrlHandle address = ParseAddress(url);

  Transfer transfer(handle.get(), limits);
  char errorBuffer[CURL_ERROR_SIZE] = {};
  const HeaderList headers = WithoutAcceptEncoding();
  Configure(handle.get(), address.get(), headers.get(), transfer, errorBuffer);
  transfer.lastActivity = Clock::now();
  const CURLcode code = Perform(handle.get(), transfer, url);
  if (code != CURLE_OK) {
    if (!transfer.abortReason.empty()) Fail(url, transfer.abortReason);
    Fail(url, errorBuffer[0] != '\0' ? errorBuffer : Curl().easy_strerror(code));
  }

  HttpResponse response;
  Curl().easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &response.status);
  const char* contentType = nullptr;
  Curl().easy_getinfo(handle.get(), CURLINFO_CONTENT_TYPE, &contentType);
  if (contentType != nullptr) response.contentType = contentType;
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace tovrik
