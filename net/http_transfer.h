#pragma once
// One HTTP GET on a libcurl handle of its own, run on the session's kept connections. Limits
// of our own keep a dead or trickling server from holding it for ever.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "net/http_session.h"
#include "net/transfer_error.h"

namespace tovrik {

struct FetchLimits {
  // Resolving the name and connecting, for each connection the transfer opens.
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds stallTimeout{30'000};  // no byte for this long fails the transfer
  // The whole transfer from its start, redirects included: a server that trickles a byte now
  // and then would otherwise hold the page back for ever.
  std::chrono::milliseconds totalTimeout{120'000};
  std::size_t maxBodyBytes = std::size_t{32} << 20;  // counted after decompression
  long maxRedirects = 5;
  // The certificates trusted in place of the system's, for tests of TLS; null: the system's.
  // Verification stays on whatever it names. The caller keeps the path for the transfers' life.
  const char* caBundle = nullptr;
};

// What an answer's headers say identifies it, to ask the board later whether it changed.
struct Validators {
  std::string etag;          // ETag, as the board sent it
  std::string lastModified;  // Last-Modified, as the board sent it

  bool empty() const { return etag.empty() && lastModified.empty(); }
};

struct HttpResponse {
  long status = 0;
  std::string contentType;  // the Content-Type header of the last response, or empty
  std::string body;         // as received, decompressed
  Validators validators;    // of the last response
};

// The one answer that gives a page: a status of 200..299. A 304 gives none: to a request asked
// if changed it says the page is unchanged, to any other it is a bad answer.
inline bool Succeeded(const HttpResponse& response) {
  return response.status >= 200 && response.status <= 299;
}

// Whether a transfer may take the session's last idle connection. One that nobody waits for
// leaves it to the next that somebody will, where a connection carries one transfer at a time,
// and opens one of its own; the session then keeps both.
enum class ConnectionUse { AnyIdle, LeaveTheLastIdle };

// What a transfer ends with: the response, whatever its status, or why it failed.
using TransferOutcome = std::variant<HttpResponse, TransferError>;

class HttpTransfer {
 public:
  using Ended = std::function<void(TransferOutcome outcome)>;

  // Starts the GET of `url` on `session`, following redirects to http and https only; the
  // session must outlive the transfer. With `ifChanged` not empty it is asked only if the page
  // changed since the answer that gave them: If-None-Match with its ETag, else
  // If-Modified-Since with its Last-Modified. `ended` is called once, after a step of the session,
  // never from inside the constructor, and may destroy the transfer. Throws TransferError for
  // an address it cannot use, or no libcurl to use it with (NoHttpClient).
  HttpTransfer(HttpSession& session, const std::string& url, const FetchLimits& limits, Ended ended,
               ConnectionUse use = ConnectionUse::AnyIdle, const Validators& ifChanged = {});
  // Drops the transfer at once, in whatever state it is, a name being resolved included;
  // a connection it had not finished with is closed.
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // When it started, or last had bytes to read.
  HttpSession::Clock::time_point lastActivity() const;
  // Whether its connection is still being opened, a TLS handshake included: nothing of the
  // request has been sent.
  bool opening() const;

  // What libcurl's callbacks see of the transfer; only the source file knows it.
  struct State;

 private:
  HttpSession& session_;
  std::unique_ptr<State> state_;
};

}  // namespace tovrik
