#include "board/folder_watch.h"

#include <chrono>
#include <iostream>

namespace tovrik {

namespace {

// Half the time within which a change is promised to be served, so that a change just after a
// look and a reading as long again are still in time.
constexpr std::chrono::seconds kLookEvery{1};

}  // namespace

FolderWatch::FolderWatch(TopicFolder& folder, std::function<void(const StoredBoard&)> publish)
    : folder_(folder),
      publish_(std::move(publish)),
      thread_([this](const std::stop_token& stop) { Run(stop); }) {}

void FolderWatch::Run(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait_for(lock, stop, kLookEvery, [] { return false; });
    if (stop.stop_requested()) return;
    if (folder_.Refresh(std::cerr)) publish_(folder_.pages());
  }
}

}  // namespace tovrik
