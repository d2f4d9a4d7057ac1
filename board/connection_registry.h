#pragma once
// The board's open connections, counted, and the idle ones in the order they fell idle, so that
// a new connection past the limit is made room for by closing the one idle longest. The idle
// ones are kept per event loop, each list under a lock of its own, so that a request takes no
// lock another loop waits on; only a new connection at the limit looks at every list.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace tovrik {

class IdleCloseable;

// A connection in its loop's list of idle ones, and since when.
struct IdleEntry {
  std::weak_ptr<IdleCloseable> connection;
  std::chrono::steady_clock::time_point since;
};

// A connection that the registry may ask to close while it is idle.
class IdleCloseable {
 public:
  // Called on any thread; the connection closes on its own thread soon after.
  virtual void CloseIdle() = 0;

 protected:
  // `loop`: the index of the event loop the connection runs on, below the registry's count.
  explicit IdleCloseable(std::size_t loop) : loop_(loop) {}
  ~IdleCloseable() = default;
  IdleCloseable(const IdleCloseable&) = default;
  IdleCloseable& operator=(const IdleCloseable&) = default;

 private:
  friend class ConnectionRegistry;
  std::size_t loop_;
  // Both guarded by the lock of the loop's list.
  std::list<IdleEntry>::iterator idleEntry_;
  bool idle_ = false;
};

class ConnectionRegistry {
 public:
  ConnectionRegistry(std::size_t limit, std::size_t loops) : limit_(limit), loops_(loops) {}

  // Called by one thread at a time. A new connection counts from here: true while under the
  // limit, or once the connection idle longest has been asked to close; false at the limit
  // with none idle.
  bool Admit();
  // A connection that Admit let in has ended; on any thread.
  void Leave();

  // On the connection's own loop.
  void MarkIdle(const std::shared_ptr<IdleCloseable>& connection);
  void MarkBusy(IdleCloseable& connection);

 private:
  // Apart in memory, so that one loop's lock does not share a cache line with another's.
  struct alignas(64) LoopIdle {
    std::mutex mutex;
    std::list<IdleEntry> idle;  // the one idle longest first
  };

  std::shared_ptr<IdleCloseable> TakeOldestIdle();

  const std::size_t limit_;
  std::atomic<std::size_t> open_ = 0;
  std::vector<LoopIdle> loops_;
};

}  // namespace tovrik
