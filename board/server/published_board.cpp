#include "board/server/published_board.h"

namespace tovrik {

namespace {

std::atomic<std::uint64_t> lastGeneration{0};

std::uint64_t NewGeneration() { return lastGeneration.fetch_add(1) + 1; }

// A thread's own hold on the published pages. Answers share the holder, whose count only this
// thread changes: with every event loop counting on the board's own count, each request would
// wait for the cache line that the other loops hold.
struct ThreadCopy {
  std::uint64_t generation = 0;
  std::shared_ptr<const StoredBoard> board;
};

thread_local ThreadCopy threadCopy;

}  // namespace

PublishedBoard::PublishedBoard(StoredBoard board)
    : board_(std::make_shared<const StoredBoard>(std::move(board))), generation_(NewGeneration()) {}

std::shared_ptr<const StoredBoard> PublishedBoard::Current() const {
  if (threadCopy.generation != generation_.load(std::memory_order_acquire)) {
    const std::lock_guard lock(mutex_);
    const auto holder = std::make_shared<const std::shared_ptr<const StoredBoard>>(board_);
    threadCopy = {generation_.load(std::memory_order_relaxed),
                  std::shared_ptr<const StoredBoard>(holder, holder->get())};
  }
  return threadCopy.board;
}

void PublishedBoard::Publish(StoredBoard board) {
  std::shared_ptr<const StoredBoard> published =
      std::make_shared<const StoredBoard>(std::move(board));
  {
    const std::lock_guard lock(mutex_);
    board_.swap(published);
    generation_.store(NewGeneration(), std::memory_order_release);
  }
  // The earlier board, if no answer holds it any more, is freed here, outside the lock.
}

}  // namespace tovrik
