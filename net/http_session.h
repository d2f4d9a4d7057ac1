#pragma once
// The kept connections of one window to the board: one libcurl multi handle for the window's
// life, so connections, TLS sessions, DNS answers and the certificate store outlive a choice.
// The caller's event loop drives it: the session says which sockets to watch and when its one
// timer is due, and is told when a socket is ready or the timer has fired. Nothing blocks, a
// name being resolved included; libcurl is loaded by the first transfer.

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  // Call TimerFired once `wait` is over, in place of the wait asked before; nothing: no timer.
  virtual void StartTimer(std::optional<std::chrono::milliseconds> wait) = 0;

 protected:
  ~SocketWatcher() = default;
};

class HttpSession {
 public:
  using Clock = std::chrono::steady_clock;

  // `watcher` hears of the session's sockets and its timer until the destructor has returned.
  explicit HttpSession(SocketWatcher& watcher);
  // Closes the kept connections; every transfer on the session must be gone by now.
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // The loop's two calls: a watched socket is ready, or the timer is over (early is harmless).
  void SocketReady(int socket, SocketEvents ready);
  void TimerFired();

  // Whether the last response came over HTTP/2 or later, whose connection carries several
  // transfers at once; until a response has come, it is not known, and taken as not.
  bool multiplexes() const { return multiplexes_; }
  // Whether a transfer started now would take the last connection that no transfer uses, or
  // find none, where a connection carries one transfer at a time.
  bool TakesTheLastIdleConnection() const;

  // What the session asks of each transfer it runs; HttpTransfer's own. Ended and Failed are
  // true when they end the transfer, which is then told so by Report once the step is over.
  class Transfer {
   public:
    // Whether the transfer's own limits end it now, and if not, when to look again (nothing:
    // it is done).
    struct LimitCheck {
      bool ended = false;
      std::optional<Clock::time_point> next;
    };

    virtual bool Ended(int curlCode) = 0;                       // libcurl is done with it
    virtual bool Failed(std::string reason) = 0;                // the session failed under it
    virtual LimitCheck CheckLimits(Clock::time_point now) = 0;  // after every step
    virtual void SawBytes() = 0;                                // its socket was readable
    virtual bool Connecting() const = 0;  // neither connected nor answered yet
    virtual void Report() = 0;            // tells the transfer's owner, who may drop it there

    // The socket libcurl last named for it, if any.
    std::optional<int> socket;

   protected:
    ~Transfer() = default;
  };

  // libcurl's handles and callbacks; only the source file knows them.
  struct Handles;
  struct Callbacks;

 private:
  friend class HttpTransfer;
  friend struct Callbacks;

  // Starts the transfer of libcurl's `easy` handle on the session, whose CURLOPT_PRIVATE must
  // be `transfer`; throws TransferError (NoHttpClient). Its first step is taken at once, and
  // what it ends is told at the next.
  void Add(void* easy, Transfer& transfer);
  // Drops it, and its connection when it was not done.
  void Remove(void* easy, Transfer& transfer);
  // One step of libcurl, then the transfers' limits, then the ends told and the timer set.
  void Step(int socket, int events);
  // `socket` may be CURL_SOCKET_TIMEOUT, or kEveryTransfer.
  void Drive(int socket, int events);
  static constexpr int kEveryTransfer = -2;
  void ReportEnded();
  void TakeMessages();
  void NoteProtocol(void* easy);
  void SetTimer();

  SocketWatcher& watcher_;
  std::vector<Transfer*> running_;              // to check their limits after each step
  std::deque<Transfer*> ended_;                 // to be reported, oldest first
  std::optional<Clock::time_point> curlDue_;    // libcurl's timer
  std::optional<Clock::time_point> limitsDue_;  // the earliest of the transfers' limits
  std::size_t openSockets_ = 0;  // told by libcurl's socket callbacks, for its connections
  bool multiplexes_ = false;
  std::unique_ptr<Handles> handles_;  // last: its end still tells the members above
};

}  // namespace tovrik
