#include "board/connection_registry.h"

#include <algorithm>

namespace tovrik {

bool ConnectionRegistry::Admit() {
  if (open_.load() >= limit_) {
    const std::shared_ptr<IdleCloseable> oldest = TakeOldestIdle();
    if (oldest == nullptr) return false;
    oldest->CloseIdle();
  }
  ++open_;
  return true;
}

void ConnectionRegistry::Leave() { --open_; }

void ConnectionRegistry::MarkIdle(const std::shared_ptr<IdleCloseable>& connection) {
  LoopIdle& loop = loops_[connection->loop_];
  const std::lock_guard lock(loop.mutex);
  if (connection->idle_) return;
  connection->idleEntry_ =
      loop.idle.insert(loop.idle.end(), {connection, std::chrono::steady_clock::now()});
  connection->idle_ = true;
}

void ConnectionRegistry::MarkBusy(IdleCloseable& connection) {
  LoopIdle& loop = loops_[connection.loop_];
  const std::lock_guard lock(loop.mutex);
  if (!connection.idle_) return;
  loop.idle.erase(connection.idleEntry_);
  connection.idle_ = false;
}

namespace {

using IdleList = std::list<IdleEntry>;

// The entry of a connection that is being destroyed stays for its destructor to remove.
IdleList::iterator FirstLive(IdleList& idle) {
  return std::find_if(idle.begin(), idle.end(),
                      [](const IdleEntry& entry) { return !entry.connection.expired(); });
}

}  // namespace

// Every loop's list is held at once, so that the one idle longest of all is taken; no loop
// holds more than its own, so this cannot deadlock with them.
std::shared_ptr<IdleCloseable> ConnectionRegistry::TakeOldestIdle() {
  std::vector<std::unique_lock<std::mutex>> locks;
  locks.reserve(loops_.size());
  for (LoopIdle& loop : loops_) locks.emplace_back(loop.mutex);
  while (true) {
    IdleList* oldestList = nullptr;
    IdleList::iterator oldest;
    for (LoopIdle& loop : loops_) {
      const IdleList::iterator live = FirstLive(loop.idle);
      if (live != loop.idle.end() && (oldestList == nullptr || live->since < oldest->since)) {
        oldestList = &loop.idle;
        oldest = live;
      }
    }
    if (oldestList == nullptr) return nullptr;
    std::shared_ptr<IdleCloseable> connection = oldest->connection.lock();
    if (connection == nullptr) continue;  // destroyed meanwhile: skipped from now on
    oldestList->erase(oldest);
    connection->idle_ = false;
    return connection;
  }
}

}  // namespace tovrik
