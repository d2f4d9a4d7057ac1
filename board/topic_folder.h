#pragma once
// A folder of topic files served as it changes: the files read at start, and read again when
// one is changed, added or removed. A file that no longer reads keeps its topic's earlier
// pages; pages of messages that did not change are taken over, not made again.

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "board/board_data.h"
#include "board/page_charset.h"
#include "board/stored_pages.h"

namespace tovrik {

class TopicFolder {
 public:
  // Reads every "*.txt" file; throws BoardDataError as LoadBoard does.
  TopicFolder(std::filesystem::path folder, PageCharset charset);

  const StoredBoard& pages() const { return pages_; }

  // Reads again every file changed, added or removed since the last call; true when the pages
  // changed. A file that does not read is reported on `errors` in one line (its name and why),
  // once until it changes again, and its topic keeps the pages it had.
  bool Refresh(std::ostream& errors);

 private:
  // What tells a changed file: any write moves its change time, a rename its inode.
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
  };

  struct TopicSource {
    Stamp stamp;
    // Written within the file system's time step of its reading: a second write in that step
    // would leave the stamp as it is, so the file is read again once more.
    bool recent = false;
    std::string text;       // the bytes `topic` was read from
    std::string lastError;  // of the last reading, when it failed
    bool served = false;    // `topic` is on the board
    BoardTopic topic;
  };

  // The stamps of the folder's topic files now; throws BoardDataError when it cannot be read.
  std::map<std::string, Stamp> Scan() const;
  // True when the topic's pages changed.
  bool Reread(const std::string& name, const Stamp& stamp, TopicSource& source,
              std::ostream& errors);

  std::filesystem::path folder_;
  PageCharset charset_;
  std::map<std::string, TopicSource> sources_;  // by file name
  std::string folderError_;                     // reported once until the folder reads again
  StoredBoard pages_;
};

}  // namespace tovrik
