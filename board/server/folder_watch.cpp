#include "board/server/folder_watch.h"

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>

namespace tovrik {

namespace {

// A changed file is served at the second look that reads it the same. The second comes soon:
// behind a cache that keeps a list a whole second or two, the half second more would make a
// post late.
constexpr std::chrono::milliseconds kLookEvery{500};
constexpr std::chrono::milliseconds kLookAgainWhileSettling{100};

}  // namespace

FolderWatch::FolderWatch(TopicFolder folder, std::function<void(const StoredBoard&)> publish)
    : folder_(std::move(folder)),
      publish_(std::move(publish)),
      thread_([this](const std::stop_token& stop) { Run(stop); }) {}

void FolderWatch::Run(const std::stop_token& stop) {
  // The wait needs a lock; no other thread takes it.
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  while (true) {
    wake.wait_for(lock, stop, folder_.Settling() ? kLookAgainWhileSettling : kLookEvery,
                  [] { return false; });
    if (stop.stop_requested()) return;
    // Nothing of one look ends the board: its topics stay as they were served.
    try {
      if (folder_.Refresh(std::cerr, stop)) publish_(folder_.pages());
    } catch (const std::exception& error) {
      std::cerr << "tovrik-board: reading the data folder again: " << error.what() << std::endl;
    }
  }
}

}  // namespace tovrik
