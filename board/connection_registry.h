#pragma once
// The board's open connections, counted, and the idle ones in the order they fell idle, so that
// a new connection past the limit is made room for by closing the one idle longest. Safe to
// call from every event loop's thread.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

namespace tovrik {

// A connection that the registry may ask to close while it is idle.
class IdleCloseable {
 public:
  // Called on any thread; the connection closes on its own thread soon after.
  virtual void CloseIdle() = 0;

 protected:
  IdleCloseable() = default;
  ~IdleCloseable() = default;
  IdleCloseable(const IdleCloseable&) = default;
  IdleCloseable& operator=(const IdleCloseable&) = default;

 private:
  friend class ConnectionRegistry;
  // Both guarded by the registry's mutex.
  std::list<std::weak_ptr<IdleCloseable>>::iterator idleEntry_;
  bool idle_ = false;
};

class ConnectionRegistry {
 public:
  explicit ConnectionRegistry(std::size_t limit) : limit_(limit) {}

  // A new connection counts from here: true while under the limit, or once the connection idle
  // longest has been asked to close; false at the limit with none idle.
  bool Admit();
  // A connection that Admit let in has ended.
  void Leave();

  void MarkIdle(const std::shared_ptr<IdleCloseable>& connection);
  void MarkBusy(IdleCloseable& connection);

 private:
  std::shared_ptr<IdleCloseable> TakeOldestIdle();

  const std::size_t limit_;
  std::mutex mutex_;
  std::size_t open_ = 0;
  std::list<std::weak_ptr<IdleCloseable>> idle_;  // the one idle longest first
};

}  // namespace tovrik
