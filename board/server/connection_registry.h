#pragma once
// The board's open connections, counted, and those it may close for a new one past the limit:
// first those whose reader does not read (an answer that has not moved for seconds, or answers
// left unread while more are asked for) in the order they were found so, then the idle ones in
// the order they fell idle, then those still in their head in the order they began it. A
// connection whose answer moves, or whose request has arrived, is in no list, so it is never
// chosen. Safe to call from every event loop's thread.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

namespace tovrik {

class Closeable;

// A list entry: the owner to keep the connection alive while it is asked to close, and the
// connection itself to clear its place when the owner has already gone.
struct RegistryEntry {
  Closeable* connection;
  std::weak_ptr<Closeable> owner;
};
using RegistryList = std::list<RegistryEntry>;

// A connection that the registry may ask to close while it waits for a request or its head, or
// while its reader does not read.
class Closeable {
 public:
  // Called on any thread; the connection closes on its own thread soon after, unless its
  // request has arrived by then: that one is answered first.
  virtual void RequestClose() = 0;

 protected:
  Closeable() = default;
  ~Closeable() = default;
  Closeable(const Closeable&) = default;
  Closeable& operator=(const Closeable&) = default;

 private:
  friend class ConnectionRegistry;
  // Guarded by the registry's mutex: the list that holds this connection (none: nullptr) and
  // its entry there, changed only by ConnectionRegistry::MoveTo.
  RegistryList* list_ = nullptr;
  RegistryList::iterator entry_;
};

class ConnectionRegistry {
 public:
  explicit ConnectionRegistry(std::size_t limit) : limit_(limit) {}

  // A new connection counts from here: true while under the limit, or once the connection
  // first in the lists above has been asked to close; false at the limit with every
  // connection answering a reader that reads.
  bool Admit();
  // A connection that Admit let in has ended.
  void Leave(Closeable& connection);

  void MarkUnread(const std::shared_ptr<Closeable>& connection);
  void MarkIdle(const std::shared_ptr<Closeable>& connection);
  void MarkInHead(const std::shared_ptr<Closeable>& connection);
  void MarkAnswering(Closeable& connection);

 private:
  static void MoveTo(Closeable& connection, RegistryList* list,
                     const std::shared_ptr<Closeable>& owner);
  static std::shared_ptr<Closeable> TakeOldest(RegistryList& list);

  const std::size_t limit_;
  std::mutex mutex_;
  std::size_t open_ = 0;
  RegistryList unread_;  // the one found first first
  RegistryList idle_;    // the one idle longest first
  RegistryList heads_;   // the one longest in its head first
};

}  // namespace tovrik
