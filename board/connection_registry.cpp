/*
 * Counts open connections and lists the idle ones, so that at the limit a newcomer can take the
 * place of one of them. One mutex guards the count, the list and each connection's idle fields.
 */
#include "board/connection_registry.h"

namespace tovrik {

bool ConnectionRegistry::Admit() {
  std::shared_ptr<IdleCloseable> oldest;
  {
    const std::lock_guard lock(mutex_);
    if (open_ >= limit_) {
      oldest = TakeOldestIdle();
      if (oldest == nullptr) return false;
    }
    // The connection asked to close still counts until its own Leave, so open_ can pass limit_ for
    // a while.
    ++open_;
  }
  // Outside the lock, as is the release of oldest: a destructor that calls Leave would otherwise
  // deadlock.
  if (oldest != nullptr) oldest->CloseIdle();
  return true;
}

void ConnectionRegistry::Leave() {
  const std::lock_guard lock(mutex_);
  --open_;
}

void ConnectionRegistry::MarkIdle(const std::shared_ptr<IdleCloseable>& connection) {
  const std::lock_guard lock(mutex_);
  if (connection->idle_) return;
  connection->idleEntry_ = idle_.insert(idle_.end(), connection);
  connection->idle_ = true;
}

void ConnectionRegistry::MarkBusy(IdleCloseable& connection) {
  const std::lock_guard lock(mutex_);
  if (!connection.idle_) return;
  idle_.erase(connection.idleEntry_);
  connection.idle_ = false;
}

// Needs mutex_ held. Entries whose connection is already gone are dropped; clearing idle_ keeps a
// later MarkBusy from erasing the popped entry again.
std::shared_ptr<IdleCloseable> ConnectionRegistry::TakeOldestIdle() {
  while (!idle_.empty()) {
    std::shared_ptr<IdleCloseable> oldest = idle_.front().lock();
    idle_.pop_front();
    if (oldest != nullptr) {
      oldest->idle_ = false;
      return oldest;
    }
  }
  return nullptr;
}

}  // namespace tovrik
