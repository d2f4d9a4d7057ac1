#pragma once
// One HTTP GET on a fresh libcurl handle that the caller's event loop drives: the transfer says
// which sockets to watch and how long the loop may wait, and is told when a socket is ready or
// the wait is over. Nothing blocks; limits keep a dead server from holding it for ever.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "net/transfer_error.h"

namespace tovrik {

struct FetchLimits {
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds stallTimeout{30'000};  // no byte for this long fails the transfer
  // The whole transfer, redirects included: a server that trickles a byte now and then would
  // otherwise hold the page back for ever.
  std::chrono::milliseconds totalTimeout{120'000};
  std::size_t maxBodyBytes = std::size_t{32} << 20;  // counted after decompression
  long maxRedirects = 5;
};

struct HttpResponse {
  long status = 0;
  std::string contentType;  // the Content-Type header of the last response, or empty
  std::string body;         // as received, decompressed
};

struct SocketEvents {
  bool read = false;
  bool write = false;
};

// What the driving event loop does for a transfer.
class SocketWatcher {
 public:
  // Watch `socket` for `events` from now on, in place of what was asked before; neither event:
  // stop watching it, as it may be closed right after.
  virtual void WatchSocket(int socket, SocketEvents events) = 0;

 protected:
  ~SocketWatcher() = default;
};

class HttpTransfer {
 public:
  // Starts the GET of `url`, following redirects to http and https only. `watcher` hears of
  // the transfer's sockets until the destructor has returned. Throws HttpClientUnavailable,
  // and TransferError for an address it cannot use.
  HttpTransfer(const std::string& url, const FetchLimits& limits, SocketWatcher& watcher);
  // Drops the transfer and its connection at once, in whatever state it is.
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // What libcurl's callbacks see of the transfer; only the source file knows it.
  struct State;

  // The loop's two calls while the transfer is not done: a watched socket is ready, or the
  // wait that WaitLimit gave is over (early is harmless).
  void SocketReady(int socket, SocketEvents ready);
  void WaitOver();
  // How long the loop may wait for a socket before it calls WaitOver.
  std::chrono::milliseconds WaitLimit() const;

  bool done() const;
  // Once done: the response, whatever its status; throws TransferError for a failed transfer.
  HttpResponse TakeResponse();

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tovrik
