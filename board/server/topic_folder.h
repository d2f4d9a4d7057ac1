#pragma once
// A folder of topic files served as it changes: the files read at start, and read again when
// one is changed, added or removed. A changed file is served once it reads the same at two
// looks in a row, so that a file being written is not served half done; one that no longer
// reads keeps its topic's earlier pages. Pages of messages that did not change are taken over,
// not made again. A large topic is stored on a thread of its own, so that it holds up no other.

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "board/pages/data_model.h"
#include "board/pages/page_charset.h"
#include "board/server/stored_pages.h"

namespace tovrik {

class TopicFolder {
 public:
  // Reads every "*.txt" file: one that does not read is reported on `errors` in one line (its
  // name and why) and left out. Throws BoardDataError when the folder cannot be read or no
  // file in it reads.
  TopicFolder(std::filesystem::path folder, PageCharset charset, std::ostream& errors);
  // Waits for a large topic being stored, which ends early once the `stop` of its Refresh is
  // asked.
  ~TopicFolder();
  TopicFolder(TopicFolder&&) = default;
  TopicFolder& operator=(TopicFolder&&) = delete;
  TopicFolder(const TopicFolder&) = delete;
  TopicFolder& operator=(const TopicFolder&) = delete;

  const StoredBoard& pages() const { return pages_; }
  // A change is read but not served yet: a file that has not read the same twice, or a large
  // topic being stored.
  bool Settling() const;

  // One look at the folder; true when the pages changed. A file that does not read, and a
  // folder that cannot be read or holds no topic file any more, are reported on `errors` in
  // one line, once until they change again; such a file's topic keeps the pages it had. Once
  // `stop` is asked the look ends early and what it had not finished is dropped.
  bool Refresh(std::ostream& errors, const std::stop_token& stop = {});

 private:
  // What tells a changed file: any write moves its change time, a rename its inode.
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
  };

  // A topic file read, parsed and stored, or why it could not be.
  struct Reading {
    std::string text;
    std::optional<BoardTopic> topic;
    StoredTopic pages;
    std::string error;
  };

  struct TopicSource {
    Stamp stamp;
    // Written within the file system's time step of its last look: a second write in that
    // step would leave the stamp as it is, so the file is read again at the next look.
    bool recent = false;
    std::optional<std::string> unsettled;  // read at the last look, unlike what is served
    std::string text;                      // the bytes `topic` was read from
    std::string lastError;                 // of the last reading, when it failed
    bool served = false;                   // `topic` is on the board
    BoardTopic topic;
  };

  // The stamps of the folder's topic files now; throws BoardDataError when it cannot be read.
  std::map<std::string, Stamp> Scan() const;
  bool RemoveGone(const std::map<std::string, Stamp>& stamps);
  // True when the topic's pages changed.
  bool Look(const std::string& name, const Stamp& stamp, TopicSource& source, std::ostream& errors,
            const std::stop_token& stop);
  bool TakeLargeReading(std::ostream& errors);
  // modified: the file's modification time, for the pages whose bytes change.
  static Reading ReadTopic(const std::string& name, std::string text, PageCharset charset,
                           std::time_t modified, const BoardTopic* earlier,
                           const StoredTopic* earlierPages, const std::stop_token& stop);
  bool Apply(TopicSource& source, Reading reading, std::ostream& errors);
  static void Report(TopicSource& source, std::string error, std::ostream& errors);

  std::filesystem::path folder_;
  PageCharset charset_;
  std::map<std::string, TopicSource> sources_;  // by file name
  std::string folderError_;                     // reported once until the folder reads again
  StoredBoard pages_;
  // The one large topic being stored, by its file name; its file is not looked at meanwhile.
  std::string largeName_;
  std::future<Reading> largeReading_;
  // Large readings of files removed meanwhile, kept until they end: dropping a future of
  // std::async would wait for it.
  std::vector<std::future<Reading>> abandoned_;
};

}  // namespace tovrik
