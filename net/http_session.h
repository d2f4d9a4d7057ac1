#pragma once
// The kept connections of one window to the board: one libcurl multi handle for the window's
// life, so connections, TLS sessions, DNS answers and the certificate store outlive a choice.
// The caller's event loop drives it: the session says which sockets to watch and how long the
// loop may wait, and is told when a socket is ready or the wait is over. Nothing blocks, a name
// being resolved included; libcurl is loaded on the first transfer or by the connection ahead.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "net/connection_ahead.h"

namespace tovrik {

struct SocketEvents {
  bool read = false;
  bool write = false;
};

// What the driving event loop does for a session.
class SocketWatcher {
 public:
  // Watch `socket` for `events` from now on, in place of what was asked before; neither event:
  // stop watching it, as it may be closed right after.
  virtual void WatchSocket(int socket, SocketEvents events) = 0;

 protected:
  ~SocketWatcher() = default;
};

class HttpSession {
 public:
  using Clock = std::chrono::steady_clock;

  // `watcher` hears of the session's sockets until the destructor has returned.
  explicit HttpSession(SocketWatcher& watcher);
  // Closes the kept connections; every transfer on the session must be gone by now.
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Opens a connection to the host of `url` in the background for the first transfer to use,
  // unless a transfer has started already. Fails silently.
  void ConnectAhead(const std::string& url, std::chrono::milliseconds connectTimeout);

  // The loop's two calls: a watched socket is ready, or the wait that WaitLimit gave is over
  // (early is harmless).
  void SocketReady(int socket, SocketEvents ready);
  void WaitOver();
  // How long the loop may wait for a socket before it calls WaitOver; nothing: no limit.
  std::optional<std::chrono::milliseconds> WaitLimit() const;

  // What the session asks of each transfer it runs; HttpTransfer's own.
  class Transfer {
   public:
    virtual void SawBytes() = 0;                  // one of its sockets was readable
    virtual void Ended(int curlCode) = 0;         // libcurl is done with it
    virtual void Failed(std::string reason) = 0;  // the session failed under it
    virtual void CheckLimits() = 0;               // after every step of the session
    virtual std::optional<Clock::time_point> NextLimit() const = 0;  // when to check again

   protected:
    ~Transfer() = default;
  };

  // libcurl's handles and callbacks; only the source file knows them.
  struct Handles;
  struct Callbacks;

 private:
  friend class HttpTransfer;
  friend struct Callbacks;

  // Starts the transfer of libcurl's `easy` handle on the session; throws HttpClientUnavailable.
  void Add(void* easy, Transfer& transfer);
  // Drops it, and its connection when it was not done.
  void Remove(void* easy);
  // The connection made ahead, for the first transfer only; the multi handle made ahead is
  // kept for Add.
  std::optional<ConnectedSocket> TakeConnectionAhead();
  void Run(int socket, int events);

  SocketWatcher& watcher_;
  bool started_ = false;  // a transfer has started: nothing more is connected ahead
  std::unique_ptr<ConnectionAhead> ahead_;  // to the end, which drops what it still makes
  MultiHandle multiAhead_;
  std::map<void*, Transfer*> transfers_;
  std::map<int, void*> sockets_;  // which transfer each watched socket serves
  std::optional<Clock::time_point> curlDeadline_;
  std::unique_ptr<Handles> handles_;  // last: its end still tells the members above
};

}  // namespace tovrik
