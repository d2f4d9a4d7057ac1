#pragma once
// A topic folder looked at on a thread of its own, twice a second and ten times a second while
// a change settles, its pages handed on whenever they changed. The watch owns the folder:
// nothing else reads or changes it while it runs.

#include <functional>
#include <stop_token>
#include <thread>

#include "board/server/topic_folder.h"

namespace tovrik {

class FolderWatch {
 public:
  // `publish` is called on the watch's thread.
  FolderWatch(TopicFolder folder, std::function<void(const StoredBoard&)> publish);
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

 private:
  void Run(const std::stop_token& stop);

  TopicFolder folder_;
  std::function<void(const StoredBoard&)> publish_;
  // Last: it starts once everything it uses is made, and its end (asked for and joined first
  // thing on destruction) cuts both its wait and a reading under way short.
  std::jthread thread_;
};

}  // namespace tovrik
