// A data folder read again as its topic files change: in this process, step by step, and in
// the real program while a client keeps reading on one connection.

#include "board/server/topic_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "board/pages/topic_file.h"
#include "board/server/folder_watch.h"
#include "tests/board/raw_connection.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/process_usage.h"
#include "tests/support/temp_folder.h"

namespace tovrik {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::string SampleTopicText(const std::string& id) {
  // Binary, so that the text has the file's exact bytes: the tests count its lines, append to it
  // and index into it. A file that cannot be opened gives an empty text.
  std::ifstream in(std::string(TOVRIK_BOARD_DATA_DIR) + "/" + id + ".txt", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

void Append(const std::filesystem::path& file, std::string_view text) {
  // The stream is flushed and closed on return, so the next look at the folder sees the whole
  // addition.
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << text;
}

// Follows on from the sample's usdjpy topic, whose last message is 64. With another count there
// the number would not fit and the file would not parse.
constexpr std::string_view kMessage65 =
    "#65 | 2026/12/21 08:00 | 早起き | 0 | 週明けの窓\n150.25\n窓は埋まりそうです。\n";

// Every page of the topic as a fresh reading of its file makes it.
void ExpectPagesOf(const StoredTopic& pages, const std::string& text) {
  // The expected pages come from a full parse and store, so pages kept or remade one by one are
  // held to the same result as starting over.
  const StoredTopic fresh =
      StoreTopicPages(ParseTopicFile("usdjpy.txt", text), PageCharset::Utf8, 0);
  // ASSERT guards the indexing below. It leaves this helper only; the calling test goes on.
  ASSERT_EQ(pages.lists.size(), fresh.lists.size());
  ASSERT_EQ(pages.messages.size(), fresh.messages.size());
  for (std::size_t i = 0; i < fresh.lists.size(); ++i) {
    EXPECT_EQ(pages.lists[i].In(ContentCoding::Identity),
              fresh.lists[i].In(ContentCoding::Identity));
  }
  for (std::size_t i = 0; i < fresh.messages.size(); ++i) {
    for (const ContentCoding coding : kContentCodings) {
      EXPECT_EQ(pages.messages[i].In(coding), fresh.messages[i].In(coding)) << "message " << i + 1;
    }
  }
}

class ChangingFolder : public testing::Test {
 protected:
  std::filesystem::path File(const std::string& name) const { return folder_.path() / name; }

  // The reference points into the board's present pages. A test that compares across a Refresh
  // copies the topic or the text first.
  const StoredTopic& Topic(const std::string& id) const { return board_.pages().topics.at(id); }

  // Refresh, and the lines it reported.
  std::pair<bool, std::string> Refresh() {
    // A new stream for each look, so the string holds the lines of this look alone and an empty
    // one means that nothing was reported.
    std::ostringstream errors;
    const bool changed = board_.Refresh(errors);
    return {changed, errors.str()};
  }

  // The order of these members matters: board_ is built last, from the folder, the text and the
  // stream above it. The comma expression in its initializer writes the file first and then yields
  // the path.
  const test::TempFolder folder_;
  std::string text_ = SampleTopicText("usdjpy");
  std::ostringstream startErrors_;
  // The file is written before the folder is first read.
  TopicFolder board_{(folder_.Write("usdjpy.txt", text_), folder_.path()), PageCharset::Utf8,
                     startErrors_};
};

TEST_F(ChangingFolder, AnAppendedMessageIsServedAndOnlyThePagesItTouchesAreMadeAgain) {
  EXPECT_EQ(Refresh(), std::make_pair(false, std::string()));
  // A copy, so that it still holds the old pages once the board has replaced its own.
  const StoredTopic before = Topic("usdjpy");
  Append(File("usdjpy.txt"), kMessage65);
  // A changed file takes two looks: the first notices the change and serves nothing new, the
  // second finds the file as the first left it and publishes it. Most tests below step through
  // this pair.
  EXPECT_EQ(Refresh(), std::make_pair(false, std::string()));
  EXPECT_EQ(Refresh(), std::make_pair(true, std::string()));
  ExpectPagesOf(Topic("usdjpy"), text_ + std::string(kMessage65));
  const StoredTopic& after = Topic("usdjpy");
  ASSERT_EQ(after.messages.size(), 65u);
  // Messages 1 to 63 are as they were; 64 now links to 65.
  for (std::size_t i = 0; i < 63; ++i) {
    // Compares addresses, not text: an untouched page must be the very same buffer, which a page
    // made again with equal bytes would not be.
    EXPECT_EQ(after.messages[i].In(ContentCoding::Brotli).data(),
              before.messages[i].In(ContentCoding::Brotli).data());
  }
  EXPECT_NE(after.messages[63].In(ContentCoding::Identity),
            before.messages[63].In(ContentCoding::Identity));
  EXPECT_EQ(Refresh(), std::make_pair(false, std::string()));
}

void SetModified(const std::filesystem::path& file, std::time_t time) {
  // Access and modification time, both on a whole second so that they compare exactly with a
  // page's modified().
  const timespec times[2] = {{time, 0}, {time, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// The validators caches keep: a page's tag and time go with its bytes, through a touch, a
// rewrite of the same bytes and a restart, and change with them.
TEST_F(ChangingFolder, APageKeepsItsTagAndTimeUntilItsBytesChangeAndAcrossARestart) {
  const std::filesystem::path file = File("usdjpy.txt");
  // A fixed time, so that the times expected of the pages below are known to the second.
  constexpr std::time_t kWritten = 1'780'000'000;
  SetModified(file, kWritten);
  std::ostringstream errors;
  // A board of its own: the fixture's board_ read the file before its time was set.
  TopicFolder board(folder_.path(), PageCharset::Utf8, errors);
  const StoredTopic first = board.pages().topics.at("usdjpy");
  EXPECT_EQ(first.lists[0].modified(), kWritten);
  // One tag per coding, in the order of kContentCodings, so two pages compare coding by coding.
  const auto tags = [](const StoredPage& page) {
    std::vector<std::string> all;
    for (const ContentCoding coding : kContentCodings) all.push_back(page.Tag(coding));
    return all;
  };
  // The same bytes under a newer time, which must not count as a change of the topic.
  folder_.Write("usdjpy.txt", text_);
  SetModified(file, kWritten + 100);
  EXPECT_FALSE(board.Refresh(errors));
  // Starts with no memory of the earlier pages, so its tags can match only if they follow from the
  // content. Its times are not compared, since the file now carries the later one.
  const TopicFolder restarted(folder_.path(), PageCharset::Utf8, errors);
  // The cast gives both list elements one type; a plain pointer beside a pointer to const would
  // not deduce.
  for (const TopicFolder* read : {static_cast<const TopicFolder*>(&board), &restarted}) {
    const StoredTopic& topic = read->pages().topics.at("usdjpy");
    EXPECT_EQ(tags(topic.lists[0]), tags(first.lists[0]));
    EXPECT_EQ(tags(topic.messages[63]), tags(first.messages[63]));
  }
  // The file's time is 100 seconds later by now, but the bytes are not, so the running board keeps
  // the first time.
  EXPECT_EQ(board.pages().topics.at("usdjpy").lists[0].modified(), kWritten);

  Append(file, kMessage65);
  SetModified(file, kWritten + 200);
  board.Refresh(errors);  // served once it reads the same at the next look
  EXPECT_TRUE(board.Refresh(errors));
  const StoredTopic& after = board.pages().topics.at("usdjpy");
  EXPECT_NE(tags(after.lists[0]), tags(first.lists[0]));
  EXPECT_EQ(after.lists[0].modified(), kWritten + 200);
  EXPECT_NE(tags(after.messages[63]), tags(first.messages[63]));  // it links to 65 now
  EXPECT_EQ(after.messages[63].modified(), kWritten + 200);
  // Message 1 has no link to the new message: its page keeps the old tag and the old time,
  // although its file has changed.
  EXPECT_EQ(tags(after.messages[0]), tags(first.messages[0]));
  EXPECT_EQ(after.messages[0].modified(), kWritten);
  const std::vector<std::string> listTags = tags(after.lists[0]);
  // A set drops duplicates, so an equal size means that no two codings of the page share a tag.
  EXPECT_EQ(std::set<std::string>(listTags.begin(), listTags.end()).size(), kContentCodings.size());
  EXPECT_EQ(errors.str(), "");
}

// A file's time set back (a copy that keeps times) must not give a changed page an earlier
// time than it had, or If-Modified-Since would take it for the old one.
TEST_F(ChangingFolder, AChangedPageIsLaterThanBeforeEvenWhenItsFileWasSetBack) {
  const std::time_t before = Topic("usdjpy").lists[0].modified();
  Append(File("usdjpy.txt"), kMessage65);
  // After the append, which would otherwise move the time forward again. The file is now 1000
  // seconds older than the page it is to replace.
  SetModified(File("usdjpy.txt"), before - 1000);
  Refresh();
  EXPECT_TRUE(Refresh().first);
  EXPECT_GT(Topic("usdjpy").lists[0].modified(), before);
}

TEST_F(ChangingFolder, AFileThatNoLongerReadsKeepsItsPagesAndIsReportedOnce) {
  const std::string before = Topic("usdjpy").lists[0].In(ContentCoding::Identity);
  Append(File("usdjpy.txt"), "#65 | 2026/12/");  // a head line cut off mid-write
  // Silent at first: a file caught in the middle of a write may be whole by the next look, so a
  // fault waits for the second look just as a change does.
  EXPECT_EQ(Refresh(), std::make_pair(false, std::string()));
  EXPECT_EQ(
      Refresh(),
      std::make_pair(false, std::string("tovrik-board: usdjpy.txt:") +
                                std::to_string(std::count(text_.begin(), text_.end(), '\n') + 1) +
                                ": a head line is #NUMBER | YYYY/MM/DD HH:MM | "
                                "POSTER | VOTES | SUBJECT (its earlier pages stay)\n"));
  EXPECT_EQ(Topic("usdjpy").lists[0].In(ContentCoding::Identity), before);
  // The file still does not read, but it has not changed since it was reported, so the line is not
  // repeated.
  EXPECT_EQ(Refresh(), std::make_pair(false, std::string()));
  // Appends what is left of kMessage65 after the 14 bytes already written, which makes the file
  // equal to the sample plus the whole message.
  Append(File("usdjpy.txt"),
         std::string(kMessage65).substr(std::string_view("#65 | 2026/12/").size()));
  EXPECT_EQ(Refresh(), std::make_pair(false, std::string()));
  EXPECT_EQ(Refresh(), std::make_pair(true, std::string()));
  ExpectPagesOf(Topic("usdjpy"), text_ + std::string(kMessage65));
}

TEST_F(ChangingFolder, AddedAndRemovedFilesAddAndRemoveTheirTopics) {
  folder_.Write("eurjpy.txt", SampleTopicText("eurjpy"));
  EXPECT_EQ(Refresh(), std::make_pair(false, std::string()));
  EXPECT_EQ(Refresh(), std::make_pair(true, std::string()));
  EXPECT_EQ(board_.pages().topics.size(), 2u);
  EXPECT_EQ(Topic("eurjpy").messages.size(),
            ParseTopicFile("eurjpy.txt", SampleTopicText("eurjpy")).messages.size());

  folder_.Write("bad id.txt", "名前\n");
  EXPECT_EQ(Refresh(), std::make_pair(false, std::string()));
  // The space makes the id invalid. The ending is "(not served)" and not "(its earlier pages
  // stay)" because this file has had no pages.
  EXPECT_EQ(Refresh().second,
            "tovrik-board: bad id.txt:0: a topic id is ASCII letters, digits and \"-._~\" (not "
            "served)\n");
  std::filesystem::remove(File("bad id.txt"));
  std::filesystem::remove(File("usdjpy.txt"));
  // A removal takes one look: there is no content left that could still be half written.
  EXPECT_EQ(Refresh(), std::make_pair(true, std::string()));
  EXPECT_EQ(board_.pages().topics.size(), 1u);
  EXPECT_TRUE(board_.pages().topics.contains("eurjpy"));
}

TEST_F(ChangingFolder, AFolderThatCannotBeReadIsReportedOnceAndServedAsItWas) {
  const std::filesystem::path moved = folder_.path().string() + "-moved";
  std::filesystem::rename(folder_.path(), moved);
  // Reported at the first look, with no second one to confirm it. The reason at the end of the
  // line comes from the system, so only the text before it is compared.
  const std::string reported = Refresh().second;
  EXPECT_TRUE(reported.starts_with("tovrik-board: the data folder " + folder_.path().string() +
                                   " cannot be read: "))
      << reported;
  EXPECT_EQ(Refresh(), std::make_pair(false, std::string()));
  EXPECT_EQ(board_.pages().topics.size(), 1u);
  std::filesystem::rename(moved, folder_.path());
  // The folder is back with the same files, bytes and times, so there is nothing to publish or
  // report.
  EXPECT_EQ(Refresh(), std::make_pair(false, std::string()));
}

TEST_F(ChangingFolder, AMessageWrittenInTwoStepsIsServedOnlyWhole) {
  const std::string before = Topic("usdjpy").lists[0].In(ContentCoding::Identity);
  // This first part is a valid message by itself, with two body lines. Parsing would accept it, so
  // only the wait for an unchanged file keeps the half message from being served.
  const std::string head = "#65 | 2026/12/21 08:00 | 早起き | 0 | 週明けの窓\n一行目\n二行目\n";
  const std::string rest = "三行目\n四行目\n五行目\n";
  EXPECT_FALSE(board_.Settling());
  Append(File("usdjpy.txt"), head);
  EXPECT_EQ(Refresh(), std::make_pair(false, std::string()));
  EXPECT_TRUE(board_.Settling());
  EXPECT_EQ(Topic("usdjpy").lists[0].In(ContentCoding::Identity), before);
  Append(File("usdjpy.txt"), rest);
  // The second write came between the two looks, so the wait starts over: this look counts as the
  // first for the longer text.
  EXPECT_EQ(Refresh(), std::make_pair(false, std::string()));
  EXPECT_TRUE(board_.Settling());
  EXPECT_EQ(Refresh(), std::make_pair(true, std::string()));
  EXPECT_FALSE(board_.Settling());
  ExpectPagesOf(Topic("usdjpy"), text_ + head + rest);
}

// A write through a mapping already written moves neither the file's times nor its size, as a
// second write within the clock's step would not: only its having been written just now tells
// that it may have changed.
TEST_F(ChangingFolder, AFileChangedWithItsStampUnmovedIsReadAgain) {
  const int descriptor = open(File("usdjpy.txt").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  // MAP_SHARED makes a store through the mapping a change to the file itself, visible to the
  // board's ordinary reads.
  void* mapped = mmap(nullptr, text_.size(), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* bytes = static_cast<char*>(mapped);
  // The last "C" of the sample's last "FOMC". Changing one letter there leaves the text a valid
  // topic of the same size.
  const std::size_t letter = text_.rfind("FOMC") + 3;
  bytes[letter] = 'C';  // the first write through the mapping: the stamp moves, the text not
  // The board reads the text with 'C' here, under the stamp that the second store will leave as it
  // is.
  EXPECT_EQ(Refresh(), std::make_pair(false, std::string()));
  struct stat before {};
  fstat(descriptor, &before);
  bytes[letter] = 'D';
  struct stat after {};
  fstat(descriptor, &after);
  // Checks what the test rests on: had either time moved, the next looks would prove nothing about
  // an unmoved stamp.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(Refresh(), std::make_pair(false, std::string()));
  EXPECT_EQ(Refresh(), std::make_pair(true, std::string()));
  // The file was written from text_ byte for byte, so the offset in the mapping is also the offset
  // in the string.
  text_[letter] = 'D';
  ExpectPagesOf(Topic("usdjpy"), text_);
  munmap(mapped, text_.size());
  close(descriptor);
}

TEST_F(ChangingFolder, AnEmptiedFolderIsReportedOnce) {
  std::filesystem::remove(File("usdjpy.txt"));
  // A running board goes on with no topics and says so once, in the same look that drops the last
  // one. Starting on such a folder throws instead.
  EXPECT_EQ(Refresh(),
            std::make_pair(true, "tovrik-board: the data folder " + folder_.path().string() +
                                     " holds no topic file (*.txt) any more: no "
                                     "topic is served\n"));
  EXPECT_TRUE(board_.pages().topics.empty());
  EXPECT_EQ(Refresh(), std::make_pair(false, std::string()));
  folder_.Write("usdjpy.txt", text_);
  // The topic had been dropped, so the file counts as new and takes the usual two looks, although
  // its text is the one served before.
  EXPECT_EQ(Refresh(), std::make_pair(false, std::string()));
  EXPECT_EQ(Refresh(), std::make_pair(true, std::string()));
}

// Over the size at which a topic is stored on a thread of its own.
std::string LargeTopicText(std::string_view subject, int messages = 2'000) {
  std::string text = "大きな話題\n";
  // The subject goes into each head line, so a text with another subject differs in each of its
  // messages. A file has 2 * messages + 1 lines.
  for (int number = 1; number <= messages; ++number) {
    text += "#" + std::to_string(number) + " | 2026/12/21 08:00 | 投稿者 | 0 | " +
            std::string(subject) + "\n本文です\n";
  }
  return text;
}

// Looks until the large topic's first message reads `subject`.
void RefreshUntilLargeReads(TopicFolder& board, std::string_view subject) {
  const auto deadline = std::chrono::steady_clock::now() + seconds(60);
  std::ostringstream errors;
  while (std::chrono::steady_clock::now() < deadline) {
    board.Refresh(errors);
    // find and not at(): before its first storing ends, the topic is not on the board, and at()
    // would throw.
    const auto topic = board.pages().topics.find("large");
    if (topic != board.pages().topics.end() &&
        topic->second.messages[0].In(ContentCoding::Identity).find(subject) != std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_EQ(errors.str(), "");
  ASSERT_TRUE(board.pages().topics.contains("large")) << "never served";
}

// Its result is taken at a later look: the look that began storing it serves the small topic
// without waiting for it.
TEST_F(ChangingFolder, ALargeTopicBeingStoredHoldsUpNoSmallOne) {
  folder_.Write("large.txt", LargeTopicText("最初"));
  RefreshUntilLargeReads(board_, "最初");
  // A copy of the page's text, to compare after the looks that follow.
  const std::string largeBefore = Topic("large").messages[0].In(ContentCoding::Identity);
  folder_.Write("large.txt", LargeTopicText("二度目"));
  Append(File("usdjpy.txt"), kMessage65);
  // Both files have changed by now, and this look is the first for both.
  EXPECT_EQ(Refresh(), std::make_pair(false, std::string()));
  // True for the small topic alone: its new pages are out, while the large one still shows its old
  // subject.
  EXPECT_EQ(Refresh(), std::make_pair(true, std::string()));
  EXPECT_EQ(Topic("usdjpy").messages.size(), 65u);
  EXPECT_EQ(Topic("large").messages[0].In(ContentCoding::Identity), largeBefore);
  // Settling also covers a topic whose pages are still being made, so a caller knows that another
  // look is needed.
  EXPECT_TRUE(board_.Settling()) << "the large topic is being stored";
  RefreshUntilLargeReads(board_, "二度目");
  EXPECT_FALSE(board_.Settling());
}

TEST(TopicFolderStart, LeavesOutEachFileThatDoesNotReadAndFailsWithNoneLeft) {
  const test::TempFolder folder;
  folder.Write("usdjpy.txt", SampleTopicText("usdjpy"));
  folder.Write("broken.txt", "名前\n本文が先\n");
  // Newlines only, one byte over the limit: the size is what gets reported, not the missing name.
  folder.Write("huge.txt", std::string(kMaxTopicFileBytes + 1, '\n'));
  std::ostringstream errors;
  {
    // In a block of its own, so that this board is gone before the folder changes and the second
    // start reads afresh.
    const TopicFolder board(folder.path(), PageCharset::Utf8, errors);
    EXPECT_EQ(board.pages().topics.size(), 1u);
    EXPECT_TRUE(board.pages().topics.contains("usdjpy"));
  }
  // The lines are expected in the order of the file names, broken before huge, with one line for
  // each file left out.
  EXPECT_EQ(errors.str(),
            "tovrik-board: broken.txt:2: a body line before the first message's head line (not "
            "served)\n"
            "tovrik-board: huge.txt: over the limit of 4194304 bytes a topic file (not served)\n");
  std::filesystem::remove(folder.path() / "usdjpy.txt");
  std::ostringstream again;
  try {
    const TopicFolder board(folder.path(), PageCharset::Utf8, again);
    ADD_FAILURE() << "started with no topic";
  } catch (const BoardDataError& error) {
    // The error names the folder alone; what is wrong with each file has gone to the stream by
    // then.
    EXPECT_EQ(std::string(error.what()),
              "no topic file of the data folder " + folder.path().string() + " reads");
  }
  // The second start writes the same two lines before it throws, so a failed start still tells why
  // no file could be used.
  EXPECT_EQ(again.str(), errors.str());
}

// The promise is two seconds; the bound is far from it and from a watch that looks too
// seldom or never.
TEST(FolderWatch, PublishesAChangedTopicWithinSecondsAndNothingElse) {
  const test::TempFolder folder;
  const std::string text = SampleTopicText("usdjpy");
  folder.Write("usdjpy.txt", text);
  std::ostringstream errors;
  std::mutex mutex;
  std::condition_variable published;
  std::optional<StoredBoard> last;
  int publications = 0;
  // Declared after the mutex, the condition and the results that its callback uses by reference,
  // so it is destroyed before them and no call can reach a variable that is gone.
  FolderWatch watch(TopicFolder(folder.path(), PageCharset::Utf8, errors),
                    [&](const StoredBoard& pages) {
                      const std::lock_guard lock(mutex);
                      // Keeps a copy, since the test reads the pages after the callback has
                      // returned.
                      last = pages;
                      ++publications;
                      published.notify_all();
                    });
  Append(folder.path() / "usdjpy.txt", kMessage65);
  // Declared after the watch, so the mutex is released before the watch is destroyed, and a
  // callback waiting for it can finish.
  std::unique_lock lock(mutex);
  // The predicate counts publications, so one that came before this wait began is not missed.
  ASSERT_TRUE(published.wait_for(lock, seconds(6), [&] { return publications > 0; }));
  // A publication of the folder as it was at the start, with 64 messages, would fail here.
  ExpectPagesOf(last->topics.at("usdjpy"), text + std::string(kMessage65));
  // The file stays as it is, so further looks must not publish again. wait_for gives false when
  // the time runs out with the count still at 1.
  EXPECT_FALSE(published.wait_for(lock, milliseconds(1500), [&] { return publications > 1; }));
}

// The real program, its standard output and error on one pipe.
class DataFolderBoard {
 public:
  DataFolderBoard(const std::filesystem::path& folder, int port) : port_(port) {
    // exec puts the board in the shell's place, so pid_ is the board's own: signals reach it
    // directly and waitpid gives its exit status. The program, the folder and the port go in as
    // $0, $1 and $2, so the shell does not parse their text.
    const test::ChildWithOutput child = test::SpawnWithOutput(
        {"/bin/sh", "-c", "exec 2>&1 \"$0\" --charset utf-8 --data \"$1\" --port \"$2\"",
         TOVRIK_BOARD_EXECUTABLE, folder.string(), std::to_string(port)});
    pid_ = child.pid;
    output_ = child.output;
  }
  ~DataFolderBoard() {
    // For a test that ends early. After StopWith pid_ is -1, so a process already waited for is
    // not signalled a second time.
    if (pid_ > 0) StopWith(SIGKILL);
    close(output_);
  }
  DataFolderBoard(const DataFolderBoard&) = delete;
  DataFolderBoard& operator=(const DataFolderBoard&) = delete;

  // The next line it writes; empty when none comes within `limit`.
  std::string Line(milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t end = 0;
    // A line that is already in written_ comes back whatever the limit. With a limit of 0 nothing
    // new is read from the pipe.
    while ((end = written_.find('\n')) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ready{output_, POLLIN, 0};
      char chunk[4096];
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return {};
      const ssize_t size = read(output_, chunk, sizeof chunk);
      // The end of the output or an error. A last line without its newline stays in written_ and
      // is not returned.
      if (size <= 0) return {};
      written_.append(chunk, static_cast<std::size_t>(size));
    }
    // The newline stays on the line, and one read may bring several lines: the rest waits in
    // written_ for the next call.
    std::string line = written_.substr(0, end + 1);
    written_.erase(0, end + 1);
    return line;
  }

  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // Its exit status, or -1 when it did not exit normally.
  int StopWith(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Once waited for, the number may be given to another process, so it must not be used again.
    pid_ = -1;
    // A process ended by the signal gives -1, so a 0 after SIGTERM means that the board caught it
    // and left by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int port_;
  std::string written_;
};

const std::string kListTarget =
    "/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=1&type=date&first=1";

// Asks for the list page on `connection` until its newest row is `newest`: every answer 200 on
// the one connection. The bound is far beyond the two seconds the board takes at most.
void ReadUntilNewest(test::RawConnection& connection, int newest) {
  // The closing tag is part of the match, so a search for 6 does not accept a row numbered 65.
  const std::string row = "<td class=\"no\">" + std::to_string(newest) + "</td>";
  const auto deadline = std::chrono::steady_clock::now() + seconds(20);
  while (true) {
    ASSERT_TRUE(connection.Send(test::GetRequest(kListTarget)));
    const std::optional<test::RawAnswer> answer = connection.Read();
    // Nothing here connects again, so each answer proves that the one connection outlived the
    // change of pages.
    ASSERT_TRUE(answer) << "the connection closed";
    ASSERT_EQ(answer->status, 200);
    const std::size_t first = answer->body.find("<td class=\"no\">");
    ASSERT_NE(first, std::string::npos);
    // Only the first numbered cell is compared: the list starts with its newest message, and an
    // older row further down must not count.
    if (answer->body.compare(first, row.size(), row) == 0) return;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no row " << newest;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

TEST(DataFolderProgram, ServesAppendedMessagesOnAKeptConnectionAndKeepsPagesOfABrokenFile) {
  const test::TempFolder folder;
  const std::filesystem::path file = folder.Write("usdjpy.txt", SampleTopicText("usdjpy"));
  DataFolderBoard board(folder.path(), test::FreeLoopbackPort());
  // Waits for the board's own word that it takes connections; connecting earlier could be refused.
  ASSERT_NE(board.Line(seconds(20)).find("listening"), std::string::npos);
  test::RawConnection connection(board.port());
  ReadUntilNewest(connection, 64);

  Append(file, kMessage65);
  ReadUntilNewest(connection, 65);

  Append(file, "#66 | 2026/12/21 09:");
  // Waiting for the report first makes sure that the board has seen the broken file before the
  // page is asked for again.
  const std::string reported = board.Line(seconds(20));
  EXPECT_TRUE(reported.starts_with("tovrik-board: usdjpy.txt:")) << reported;
  EXPECT_TRUE(reported.ends_with(" (its earlier pages stay)\n")) << reported;
  ReadUntilNewest(connection, 65);

  // Completes the cut-off line to "#66 | 2026/12/21 09:00 | ...", and the file reads again.
  Append(file, "00 | 早起き | 0 | 続き\n窓は埋まりました。\n");
  ReadUntilNewest(connection, 66);
  EXPECT_EQ(board.Line(milliseconds(0)), "");
}

// Stored in the middle of a reading of some seconds: one large topic and fifty smaller ones,
// each rewritten whole. The end comes between two pages, not after the reading.
TEST(DataFolderProgram, EndsOnSigtermInTheMiddleOfAReading) {
  const test::TempFolder folder;
  const auto writeAll = [&folder](std::string_view subject) {
    // 10,000 messages is the most that a topic may hold. With fifty files of 1,000 there are
    // 60,000 messages to store, far more work than the 200 ms waited for below.
    folder.Write("large.txt", LargeTopicText(subject, 10'000));
    for (int i = 0; i < 50; ++i) {
      folder.Write("topic" + std::to_string(i) + ".txt", LargeTopicText(subject, 1'000));
    }
  };
  writeAll("最初");
  DataFolderBoard board(folder.path(), test::FreeLoopbackPort());
  ASSERT_NE(board.Line(seconds(120)).find("listening"), std::string::npos);
  // Taken once the board listens, so the work of its first reading is not counted below.
  const milliseconds before = test::ProcessorTime(board.pid());
  writeAll("二度目");
  const auto deadline = std::chrono::steady_clock::now() + seconds(60);
  // Processor time used since the rewrite shows that the second reading is under way; a fixed
  // sleep could end before it began or after it was over.
  while (test::ProcessorTime(board.pid()) - before < milliseconds(200)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the board never read the folder";
    std::this_thread::sleep_for(milliseconds(2));
  }
  const auto signalled = std::chrono::steady_clock::now();
  // StopWith returns once the process has ended, so the time checked next covers the whole
  // shutdown.
  EXPECT_EQ(board.StopWith(SIGTERM), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, seconds(1));
}

}  // namespace
}  // namespace tovrik
