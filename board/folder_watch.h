#pragma once
// A topic folder looked at once a second on a thread of its own, its pages handed on whenever
// they changed.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "board/topic_folder.h"

namespace tovrik {

class FolderWatch {
 public:
  // `folder` outlives the watch; `publish` is called on the watch's thread.
  FolderWatch(TopicFolder& folder, std::function<void(const StoredBoard&)> publish);
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

 private:
  void Run(const std::stop_token& stop);

  TopicFolder& folder_;
  std::function<void(const StoredBoard&)> publish_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  // Last: it starts once everything it uses is made, and its end (asked for and joined first
  // thing on destruction) cuts its wait short.
  std::jthread thread_;
};

}  // namespace tovrik
