#pragma once
// The stored pages the server answers from, replaced whole when the board is read again: each
// answer is made from one stored board, never half an old one and half a new one.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "board/server/stored_pages.h"

namespace tovrik {

class PublishedBoard {
 public:
  explicit PublishedBoard(StoredBoard board);

  // The pages now published; hold them while an answer made from them is sent. On a thread
  // that asked before, this takes no lock and touches no count another thread touches until
  // the next Publish.
  std::shared_ptr<const StoredBoard> Current() const;

  // The board before it is freed once no answer holds it and every thread that asked before
  // has asked again: an event loop with no request keeps it alive until its next request.
  void Publish(StoredBoard board);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const StoredBoard> board_;
  // Unique across every PublishedBoard of the process, so that a thread's copy never passes
  // for another's.
  std::atomic<std::uint64_t> generation_;
};

}  // namespace tovrik
