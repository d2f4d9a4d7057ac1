/*
 * Keeps a board of stored pages in step with a folder. Scan stamps the regular .txt files; Refresh
 * compares the stamps with those in sources_, drops the topics of files that are gone and hands
 * new or changed files to Reread. The constructor throws at the first file that fails, while
 * Refresh reports it and goes on. sources_ and pages_ must change together: a source marked served
 * has its topic's pages in pages_, where Reread looks them up.
 */
#include "board/topic_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "board/board_topic_file.h"

namespace tovrik {

namespace {

// Far above the coarsest time step of a file system Linux mounts (FAT's two seconds aside).
constexpr std::chrono::seconds kRecentWrite{2};

bool Same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool IsRecent(const timespec& modified) {
  const auto written = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(modified.tv_sec) + std::chrono::nanoseconds(modified.tv_nsec)));
  // A time ahead of the clock (a file from another machine) is no sign of a write just now.
  const auto age = std::chrono::system_clock::now() - written;
  // A file written 1.9 seconds ago is recent, one written 2 seconds ago no longer is.
  return age >= decltype(age)::zero() && age < kRecentWrite;
}

// Empty when the whole file was read into text, else why not.
std::string ReadText(const std::filesystem::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return path.filename().string() + ": cannot be opened: " + std::strerror(errno);
  std::ostringstream bytes;
  // An empty file sets only the fail bit of `bytes`, so it passes as empty text and the parser
  // decides on it.
  bytes << in.rdbuf();
  if (in.bad()) return path.filename().string() + ": cannot be read: " + std::strerror(errno);
  text = std::move(bytes).str();
  return {};
}

// Turns the parser's BoardDataError into text, so that callers handle a file that cannot be read
// and one that cannot be parsed in the same way.
std::optional<BoardTopic> ParsedTopic(const std::string& name, const std::string& text,
                                      std::string& error) {
  try {
    return ParseTopicFile(name, text);
  } catch (const BoardDataError& fault) {
    error = fault.what();
    return std::nullopt;
  }
}

}  // namespace

TopicFolder::TopicFolder(std::filesystem::path folder, PageCharset charset)
    : folder_(std::move(folder)),
      charset_(charset),
      pages_{"text/html; charset=" + std::string(CharsetLabel(charset)), {}} {
  const std::map<std::string, Stamp> stamps = Scan();
  if (stamps.empty()) {
    throw BoardDataError("the data folder " + folder_.string() + " holds no topic file (*.txt)");
  }
  for (const auto& [name, stamp] : stamps) {
    std::string text;
    std::string error = ReadText(folder_ / name, text);
    std::optional<BoardTopic> topic;
    if (error.empty()) topic = ParsedTopic(name, text, error);
    if (!topic) throw BoardDataError(error);
    // The pages are made before the next statement moves the topic away.
    pages_.topics.emplace(topic->id, StoreTopicPages(*topic, charset_, stamp.modified.tv_sec));
    sources_[name] = {stamp, IsRecent(stamp.modified), std::move(text), {},
                      true,  std::move(*topic)};
  }
}

std::map<std::string, TopicFolder::Stamp> TopicFolder::Scan() const {
  std::map<std::string, Stamp> stamps;
  std::error_code error;
  std::filesystem::directory_iterator entry(folder_, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::filesystem::path& path = entry->path();
    struct stat status {};
    // A file that vanishes between the listing and stat is skipped like one that was never there,
    // and so is a directory named like a topic file.
    if (path.extension() != ".txt" || stat(path.c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode)) {
      continue;
    }
    stamps.emplace(path.filename().string(), Stamp{status.st_dev, status.st_ino, status.st_size,
                                                   status.st_mtim, status.st_ctim});
  }
  // A failed step also ends the loop. Returning the stamps gathered so far would make Refresh take
  // the files not yet listed for removed ones.
  if (error) {
    throw BoardDataError("the data folder " + folder_.string() +
                         " cannot be read: " + error.message());
  }
  return stamps;
}

bool TopicFolder::Reread(const std::string& name, const Stamp& stamp, TopicSource& source,
                         std::ostream& errors) {
  // The stamp was taken before the read, so a write that comes in between shows as a difference at
  // the next look. It is kept even when the reading fails, so a broken file is not read at each
  // call.
  source.stamp = stamp;
  source.recent = IsRecent(stamp.modified);
  std::string text;
  std::string error = ReadText(folder_ / name, text);
  // source.text is the text last served, not the last one read: a file put back after a bad edit
  // ends here, and with lastError cleared the same fault would be reported anew.
  if (error.empty() && source.served && text == source.text) {
    source.lastError.clear();
    return false;
  }
  std::optional<BoardTopic> topic;
  if (error.empty()) topic = ParsedTopic(name, text, error);
  if (!topic) {
    // A recent file is read again with its stamp unchanged; comparing the messages keeps that
    // second failure from being reported twice.
    if (error != source.lastError) {
      errors << "tovrik-board: " << error
             << (source.served ? " (its earlier pages stay)" : " (not served)") << std::endl;
    }
    source.lastError = std::move(error);
    return false;
  }
  const std::time_t modified = stamp.modified.tv_sec;
  // The earlier topic and its pages are both still needed here, so they are replaced only after
  // the new pages are made.
  StoredTopic pages = source.served ? StoreTopicPages(*topic, charset_, modified, source.topic,
                                                      pages_.topics.at(source.topic.id))
                                    : StoreTopicPages(*topic, charset_, modified);
  pages_.topics.insert_or_assign(topic->id, std::move(pages));
  source = {stamp, source.recent, std::move(text), {}, true, std::move(*topic)};
  return true;
}

bool TopicFolder::Refresh(std::ostream& errors) {
  std::map<std::string, Stamp> stamps;
  try {
    stamps = Scan();
  } catch (const BoardDataError& error) {
    if (error.what() != folderError_) errors << "tovrik-board: " << error.what() << std::endl;
    folderError_ = error.what();
    // Returning before the removals keeps the whole board while the folder cannot be read.
    return false;
  }
  folderError_.clear();
  bool changed = false;
  for (auto source = sources_.begin(); source != sources_.end();) {
    if (stamps.contains(source->first)) {
      ++source;
      continue;
    }
    // A file that never parsed has no pages, so its removal does not count as a change.
    if (source->second.served) {
      pages_.topics.erase(source->second.topic.id);
      changed = true;
    }
    source = sources_.erase(source);
  }
  for (const auto& [name, stamp] : stamps) {
    // A new name gets a zeroed stamp, which differs from a real file's, so it is read in this same
    // call.
    TopicSource& source = sources_[name];
    const Stamp& seen = source.stamp;
    const bool same = seen.device == stamp.device && seen.inode == stamp.inode &&
                      seen.size == stamp.size && Same(seen.modified, stamp.modified) &&
                      Same(seen.changed, stamp.changed);
    if (same && !source.recent) continue;
    // Reread stands first because `||` would skip it once `changed` is true.
    changed = Reread(name, stamp, source, errors) || changed;
  }
  return changed;
}

}  // namespace tovrik
