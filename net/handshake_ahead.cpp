/*
 * Drives one libcurl transfer up to the point where its request would go out, and aborts it there.
 * The constructor gives the socket to the handover and queues the transfer; repeated Step calls
 * advance it until one returns true, and the two result flags count only from then on. TakeMulti
 * comes last, as it empties both handles that Step uses.
 */
#include "net/handshake_ahead.h"

#include <unistd.h>

#include <utility>

#include "net/connection_options.h"
#include "net/easy_option.h"
#include "net/transfer_error.h"

namespace tovrik {
namespace {

// Connected, the TLS handshake through: the transfer has done what it was made for.
int StopBeforeTheRequest(void*, char*, char*, int, int) { return CURL_PREREQFUNC_ABORT; }

}  // namespace

HandshakeAhead::HandshakeAhead(const std::string& url, ConnectedSocket connection,
                               std::chrono::milliseconds limit)
    : deadline_(std::chrono::steady_clock::now() + limit),
      multi_(Curl().multi_init()),
      easy_(Curl().easy_init()) {
  if (!multi_ || !easy_) {
    // The handover has not been given the socket yet, so it is closed here before the throw.
    close(connection.socket);
    throw HttpClientUnavailable("libcurl could not make the handles of the handshake ahead");
  }
  CURL* easy = easy_.get();
  handover_.Install(easy, std::move(connection));
  SetConnectionOptions(easy, limit);
  SetOption(easy, CURLOPT_URL, url.c_str());
  SetOption(easy, CURLOPT_PREREQFUNCTION, StopBeforeTheRequest);
  if (Curl().multi_add_handle(multi_.get(), easy) != CURLM_OK) {
    throw HttpClientUnavailable("libcurl could not start the handshake ahead");
  }
}

HandshakeAhead::~HandshakeAhead() {
  // After TakeMulti both handles are null and the transfer is already detached.
  if (multi_ && easy_) Curl().multi_remove_handle(multi_.get(), easy_.get());
}

bool HandshakeAhead::Step(std::chrono::milliseconds wait) {
  const CurlLibrary& curl = Curl();
  int running = 0;
  if (curl.multi_perform(multi_.get(), &running) != CURLM_OK) return true;
  if (running == 0) {
    int queued = 0;
    const CURLMsg* message = curl.multi_info_read(multi_.get(), &queued);
    // The abort by StopBeforeTheRequest is the success here; any other result leaves both flags
    // false.
    made_ = message != nullptr && message->data.result == CURLE_ABORTED_BY_CALLBACK;
    curl_socket_t socket = CURL_SOCKET_BAD;
    kept_ = made_ && curl.easy_getinfo(easy_.get(), CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK &&
            socket != CURL_SOCKET_BAD;
    return true;
  }
  // Looked at before the poll, so the deadline can be overrun by about one `wait`.
  if (std::chrono::steady_clock::now() >= deadline_) return true;
  curl.multi_poll(multi_.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
  return false;
}

MultiHandle HandshakeAhead::TakeMulti() {
  Curl().multi_remove_handle(multi_.get(), easy_.get());
  easy_.reset();
  return std::move(multi_);
}

}  // namespace tovrik
