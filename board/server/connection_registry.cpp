#include "board/server/connection_registry.h"

namespace tovrik {

bool ConnectionRegistry::Admit() {
  std::shared_ptr<Closeable> oldest;
  {
    const std::lock_guard lock(mutex_);
    if (open_ >= limit_) {
      oldest = TakeOldest(unread_);
      if (oldest == nullptr) oldest = TakeOldest(idle_);
      if (oldest == nullptr) oldest = TakeOldest(heads_);
      if (oldest == nullptr) return false;
    }
    ++open_;
  }
  if (oldest != nullptr) oldest->RequestClose();
  return true;
}

void ConnectionRegistry::Leave(Closeable& connection) {
  const std::lock_guard lock(mutex_);
  MoveTo(connection, nullptr, nullptr);
  --open_;
}

void ConnectionRegistry::MarkUnread(const std::shared_ptr<Closeable>& connection) {
  const std::lock_guard lock(mutex_);
  MoveTo(*connection, &unread_, connection);
}

void ConnectionRegistry::MarkIdle(const std::shared_ptr<Closeable>& connection) {
  const std::lock_guard lock(mutex_);
  MoveTo(*connection, &idle_, connection);
}

void ConnectionRegistry::MarkInHead(const std::shared_ptr<Closeable>& connection) {
  const std::lock_guard lock(mutex_);
  MoveTo(*connection, &heads_, connection);
}

void ConnectionRegistry::MarkAnswering(Closeable& connection) {
  const std::lock_guard lock(mutex_);
  MoveTo(connection, nullptr, nullptr);
}

// The one place that changes a connection's list and entry, so the two always agree. Called
// with the mutex held; a connection moved to the list it is in keeps its place.
void ConnectionRegistry::MoveTo(Closeable& connection, RegistryList* list,
                                const std::shared_ptr<Closeable>& owner) {
  if (connection.list_ == list) return;
  if (connection.list_ != nullptr) connection.list_->erase(connection.entry_);
  connection.list_ = list;
  if (list != nullptr) connection.entry_ = list->insert(list->end(), {&connection, owner});
}

// An entry whose owner has gone is a connection whose destructor waits for the mutex in
// Leave: it is still there to take out of the list.
std::shared_ptr<Closeable> ConnectionRegistry::TakeOldest(RegistryList& list) {
  while (!list.empty()) {
    const RegistryEntry oldest = list.front();
    MoveTo(*oldest.connection, nullptr, nullptr);
    if (std::shared_ptr<Closeable> owner = oldest.owner.lock()) return owner;
  }
  return nullptr;
}

}  // namespace tovrik
