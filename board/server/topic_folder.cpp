/*
 * Keeps the stored pages in step with the topic files of a folder. The constructor reads the files
 * at once; after that each Refresh takes a finished large reading, scans the folder, drops the
 * topics whose files are gone and has Look examine the rest. Look acts on a changed text only
 * after two looks have found the same stamp and text, so a file still being written is left alone.
 * Small topics are then stored in place and large ones on a thread of their own, and both end in
 * Apply, which replaces the topic's pages. A file that fails keeps its earlier pages and is
 * reported.
 */
#include "board/server/topic_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "board/pages/topic_file.h"

namespace tovrik {

namespace {

// Far above the coarsest time step of a file system Linux mounts (FAT's two seconds aside).
constexpr std::chrono::seconds kRecentWrite{2};

// A topic file larger than this is stored on a thread of its own: about 1,500 messages, a
// tenth of a second's work, above which a small topic's change would wait for it.
constexpr std::size_t kLargeTopicBytes = std::size_t{64} * 1024;

bool Same(const timespec& a, const timespec& b) {
  // Nanoseconds count too, so that two writes within one second are told apart.
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool IsRecent(const timespec& modified) {
  const auto written = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(modified.tv_sec) + std::chrono::nanoseconds(modified.tv_nsec)));
  // A time ahead of the clock (a file from another machine) is no sign of a write just now.
  const auto age = std::chrono::system_clock::now() - written;
  // Without the test against zero, a time in the future would give a negative age and pass for
  // recent until the clock caught up.
  return age >= decltype(age)::zero() && age < kRecentWrite;
}

bool ReadOrReason(const std::filesystem::path& path, off_t size, std::string& text,
                  std::string& error) {
  // A file far over the limit is not read at all.
  if (size > static_cast<off_t>(kMaxTopicFileBytes)) {
    error = path.filename().string() + ": over the limit of " + std::to_string(kMaxTopicFileBytes) +
            " bytes a topic file";
    return false;
  }
  try {
    text = ReadTopicFile(path);
    return true;
  } catch (const BoardDataError& fault) {
    error = fault.what();
    return false;
  }
}

}  // namespace

// Any fault of one file (its text, a page too large to encode, memory) is its own: it is told,
// and the rest of the board goes on.
TopicFolder::Reading TopicFolder::ReadTopic(const std::string& name, std::string text,
                                            PageCharset charset, std::time_t modified,
                                            const BoardTopic* earlier,
                                            const StoredTopic* earlierPages,
                                            const std::stop_token& stop) {
  TopicFolder::Reading reading;
  try {
    BoardTopic topic = ParseTopicFile(name, text);
    reading.pages = earlier != nullptr
                        ? StoreTopicPages(topic, charset, modified, *earlier, *earlierPages, stop)
                        : StoreTopicPages(topic, charset, modified, stop);
    // Set last, after parsing and storing have both succeeded: Apply takes a missing topic for a
    // failed reading. After a stop the topic is set although its pages may be half made.
    reading.topic = std::move(topic);
  } catch (const std::exception& fault) {
    reading.error = fault.what();
  }
  reading.text = std::move(text);
  return reading;
}

TopicFolder::TopicFolder(std::filesystem::path folder, PageCharset charset, std::ostream& errors)
    : folder_(std::move(folder)),
      charset_(charset),
      pages_{"text/html; charset=" + std::string(CharsetLabel(charset)), {}} {
  const std::map<std::string, Stamp> stamps = Scan();
  if (stamps.empty()) {
    throw BoardDataError("the data folder " + folder_.string() + " holds no topic file (*.txt)");
  }
  for (const auto& [name, stamp] : stamps) {
    TopicSource& source = sources_[name];
    source.stamp = stamp;
    // A file written just before the start is marked here, so that the next Refresh reads it again
    // even if its stamp has not moved.
    source.recent = IsRecent(stamp.modified);
    std::string text;
    std::string error;
    if (ReadOrReason(folder_ / name, stamp.size, text, error)) {
      Apply(source,
            ReadTopic(name, std::move(text), charset_, stamp.modified.tv_sec, nullptr, nullptr, {}),
            errors);
    } else {
      Report(source, std::move(error), errors);
    }
  }
  // Single files may fail, each with its report, but a board without one readable topic does not
  // start.
  if (pages_.topics.empty()) {
    throw BoardDataError("no topic file of the data folder " + folder_.string() + " reads");
  }
}

// A future from std::async waits for its thread when it is destroyed, so this blocks until the
// large readings have ended; asking their stop token beforehand shortens the wait.
TopicFolder::~TopicFolder() = default;

bool TopicFolder::Settling() const {
  // True as well when the large reading is finished but not yet taken, since its pages are not
  // served until a Refresh applies them.
  return largeReading_.valid() ||
         std::any_of(sources_.begin(), sources_.end(),
                     [](const auto& source) { return source.second.unsettled.has_value(); });
}

std::map<std::string, TopicFolder::Stamp> TopicFolder::Scan() const {
  std::map<std::string, Stamp> stamps;
  std::error_code error;
  std::filesystem::directory_iterator entry(folder_, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::filesystem::path& path = entry->path();
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file counts. A file that vanishes
    // between the listing and this call is skipped.
    if (path.extension() != ".txt" || stat(path.c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode)) {
      continue;
    }
    stamps.emplace(path.filename().string(), Stamp{status.st_dev, status.st_ino, status.st_size,
                                                   status.st_mtim, status.st_ctim});
  }
  // A listing broken off half way must not be returned: RemoveGone would take the files it lacks
  // for deleted and drop their topics.
  if (error) {
    throw BoardDataError("the data folder " + folder_.string() +
                         " cannot be read: " + error.message());
  }
  return stamps;
}

void TopicFolder::Report(TopicSource& source, std::string error, std::ostream& errors) {
  // The same error is told once, not at each look; Apply clears lastError, so an error that comes
  // back after a good reading is told again.
  if (error != source.lastError) {
    errors << "tovrik-board: " << error
           << (source.served ? " (its earlier pages stay)" : " (not served)") << std::endl;
  }
  source.lastError = std::move(error);
}

bool TopicFolder::Apply(TopicSource& source, Reading reading, std::ostream& errors) {
  if (!reading.topic) {
    Report(source, std::move(reading.error), errors);
    return false;
  }
  // The pages are stored under the id before the topic is moved away below. A failed reading has
  // returned by now, which leaves the earlier pages and text as they were.
  pages_.topics.insert_or_assign(reading.topic->id, std::move(reading.pages));
  source.text = std::move(reading.text);
  source.lastError.clear();
  source.served = true;
  source.topic = std::move(*reading.topic);
  return true;
}

bool TopicFolder::Look(const std::string& name, const Stamp& stamp, TopicSource& source,
                       std::ostream& errors, const std::stop_token& stop) {
  const Stamp& seen = source.stamp;
  const bool same = seen.device == stamp.device && seen.inode == stamp.inode &&
                    seen.size == stamp.size && Same(seen.modified, stamp.modified) &&
                    Same(seen.changed, stamp.changed);
  // An unchanged stamp is enough only for an older file: a second write within one time step of
  // the file system may leave the stamp as it was, so a recent file is read again. A held text
  // needs its second look as well.
  if (same && !source.recent && !source.unsettled) return false;
  // Noted before the reading, so a file that fails is not read again until its stamp changes,
  // unless it is recent.
  source.stamp = stamp;
  source.recent = IsRecent(stamp.modified);
  std::string text;
  std::string error;
  if (!ReadOrReason(folder_ / name, stamp.size, text, error)) {
    source.unsettled.reset();
    Report(source, std::move(error), errors);
    return false;
  }
  // The file was touched or rewritten with the text already served, so there is nothing to store.
  // Clearing lastError lets a later fault be told even if it is the same as before.
  if (source.served && text == source.text) {
    source.unsettled.reset();
    source.lastError.clear();
    return false;
  }
  // An empty `unsettled` differs from any text, so the first look at a change holds the text and
  // leaves. The next look goes on if stamp and text are both the same, and otherwise holds the
  // newer text and waits again.
  if (!same || source.unsettled != text) {
    source.unsettled = std::move(text);
    return false;
  }
  source.unsettled.reset();
  const BoardTopic* earlier = source.served ? &source.topic : nullptr;
  // These pointers lead into `source` and `pages_`, so they serve only the reading in place, which
  // ends before Apply replaces what they point to.
  const StoredTopic* earlierPages = source.served ? &pages_.topics.at(source.topic.id) : nullptr;
  if (text.size() <= kLargeTopicBytes) {
    Reading reading = ReadTopic(name, std::move(text), charset_, stamp.modified.tv_sec, earlier,
                                earlierPages, stop);
    // The stop is checked first, since a stopped reading may carry half-made pages that Apply
    // would serve.
    return !stop.stop_requested() && Apply(source, std::move(reading), errors);
  }
  if (largeReading_.valid()) {
    // The one thread for large topics is busy: this one is looked at again next time.
    source.unsettled = std::move(text);
    return false;
  }
  largeName_ = name;
  // The thread works on copies, because later calls may change `sources_` and `pages_` while it
  // runs. Copying the stored topic is cheap for its size, as the pages share their bytes.
  largeReading_ = std::async(
      std::launch::async,
      [name, text = std::move(text), charset = charset_, modified = stamp.modified.tv_sec,
       earlier = earlier ? std::optional<BoardTopic>(*earlier) : std::nullopt,
       earlierPages = earlierPages ? std::optional<StoredTopic>(*earlierPages) : std::nullopt,
       stop]() mutable {
        return ReadTopic(name, std::move(text), charset, modified, earlier ? &*earlier : nullptr,
                         earlierPages ? &*earlierPages : nullptr, stop);
      });
  return false;
}

bool TopicFolder::TakeLargeReading(std::ostream& errors) {
  // Waiting zero seconds only asks whether the thread has ended, so no future that is still
  // running is destroyed here and made to block.
  std::erase_if(abandoned_, [](const std::future<Reading>& reading) {
    return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  if (!largeReading_.valid() ||
      largeReading_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return false;
  }
  // get() leaves the future invalid, which frees the place for the next large topic and lets
  // Refresh look at this file again.
  Reading reading = largeReading_.get();
  const auto source = sources_.find(largeName_);
  return source != sources_.end() && Apply(source->second, std::move(reading), errors);
}

bool TopicFolder::RemoveGone(const std::map<std::string, Stamp>& stamps) {
  bool changed = false;
  for (auto source = sources_.begin(); source != sources_.end();) {
    if (stamps.contains(source->first)) {
      ++source;
      continue;
    }
    if (source->first == largeName_ && largeReading_.valid()) {
      // The file is gone, so its result must not be applied, even if a file of that name comes
      // back. The future is moved aside rather than dropped, as its destructor would wait for the
      // thread.
      abandoned_.push_back(std::move(largeReading_));
    }
    if (source->second.served) {
      pages_.topics.erase(source->second.topic.id);
      changed = true;
    }
    source = sources_.erase(source);
  }
  return changed;
}

bool TopicFolder::Refresh(std::ostream& errors, const std::stop_token& stop) {
  // Taken before the scan, so that a finished topic counts as a change even when the folder cannot
  // be read.
  bool changed = TakeLargeReading(errors);
  std::map<std::string, Stamp> stamps;
  try {
    stamps = Scan();
  } catch (const BoardDataError& error) {
    if (error.what() != folderError_) errors << "tovrik-board: " << error.what() << std::endl;
    folderError_ = error.what();
    // The topics stay served when the scan fails: a folder out of reach for a moment does not
    // empty the board.
    return changed;
  }
  // Told once, because RemoveGone then empties `sources_` and the next Refresh takes the other
  // branch.
  if (stamps.empty() && !sources_.empty()) {
    const std::string error = "the data folder " + folder_.string() +
                              " holds no topic file (*.txt) any more: no topic is served";
    if (error != folderError_) errors << "tovrik-board: " << error << std::endl;
    folderError_ = error;
  } else {
    folderError_.clear();
  }
  // The call stands left of "||" so that it runs even when `changed` is already true; the same
  // holds for Look below.
  changed = RemoveGone(stamps) || changed;
  for (const auto& [name, stamp] : stamps) {
    if (stop.stop_requested()) return false;
    // A file whose large reading is under way is passed over, and its old stamp stays, so a change
    // made meanwhile shows at the first look after the result is taken.
    if (name == largeName_ && largeReading_.valid()) continue;
    changed = Look(name, stamp, sources_[name], errors, stop) || changed;
  }
  return changed && !stop.stop_requested();
}

}  // namespace tovrik
