// The live board behind Debian's nginx, through the block that --proxy-config writes: pages
// cached and revalidated, a post served through the cache, and the cached pages served while the
// board is down.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/board/raw_connection.h"
#include "tests/support/board_process.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/nginx_process.h"
#include "tests/support/temp_folder.h"

namespace tovrik {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The targets have to match what nginx logs character for character, since BoardRequests compares
// them with the end of its log lines.
constexpr std::string_view kList =
    "/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=1&type=date&first=1";
constexpr std::string_view kMessage =
    "/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=3";
// The number cell of record #65, which the list test appends to the topic file; finding it in a
// body shows that the new record has come through.
constexpr std::string_view kNewRow = "<td class=\"no\">65</td>";
// Far above the board's 2 s and the list's lifetime of 1 s, so that a loaded machine still
// makes it.
constexpr auto kPatience = seconds(30);

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string here, not an error.
std::string SampleTopicText() {
  std::ifstream in(std::string(TOVRIK_BOARD_DATA_DIR) + "/usdjpy.txt", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

// Each test gets a board of its own on a private copy of the sample topic, with nginx in front, so
// it may append to the topic file or stop the board without touching other tests. Members are
// destroyed in reverse order of declaration: nginx first, then the board, then the folder both
// work in. folder_ must therefore stay declared first.
class NginxProxy : public testing::Test {
 protected:
  NginxProxy() {
    std::filesystem::create_directory(folder_.path() / "data");
    data_ = folder_.Write("data/usdjpy.txt", SampleTopicText());
    // Picked before either process starts, because the board listens on this port and --upstream
    // has to name the same one.
    const int boardPort = test::FreeLoopbackPort();
    board_ = std::make_unique<test::BoardProcess>(std::vector<std::string>{
        "--data", (folder_.path() / "data").string(), "--port", std::to_string(boardPort)});
    // Waits for the board's announcement before nginx is set up. A fatal ASSERT_ cannot be used in
    // a constructor, hence the EXPECT_.
    EXPECT_NE(board_->FirstLine().find("listening"), std::string::npos);
    const std::filesystem::path& nginxFolder = folder_.path();
    // The callback receives the port nginx is to use, has the board program write its block for
    // that port, and returns the line that includes the block in nginx's configuration.
    nginx_ = std::make_unique<test::NginxProcess>(nginxFolder, [&](int port) {
      const std::filesystem::path conf = nginxFolder / "proxy";
      const test::Ending run =
          test::RunToEnd({"--proxy-config", conf.string(), "--port", std::to_string(port),
                          "--upstream", "http://127.0.0.1:" + std::to_string(boardPort)});
      // A fatal assertion cannot leave a lambda that returns a string; the exception ends the
      // construction and takes the program's output along.
      if (run.status != 0) throw std::runtime_error("--proxy-config failed: " + run.output);
      return "  include " + (conf / "nginx.conf").string() + ";\n";
    });
  }

  // Opens a new connection per request. `fields` holds raw header lines, each with its own CRLF.
  // Without an answer the test is marked as failed and an empty answer returned, so callers can go
  // on and compare.
  test::RawAnswer Get(std::string_view target, const std::string& fields = {}) {
    test::RawConnection connection(nginx_->port());
    EXPECT_TRUE(connection.Send(test::GetRequest(target, fields)));
    const std::optional<test::RawAnswer> answer = connection.Read();
    if (!answer) {
      ADD_FAILURE() << "no answer through nginx for " << target;
      return {};
    }
    return *answer;
  }

  // The requests for `target` that reached the board, and how nginx took them, once at least
  // `least` are logged: nginx logs a request just after it has answered it.
  std::vector<std::string> BoardRequests(std::string_view target, std::size_t least = 0) const {
    // At the deadline the lines found so far are returned, so the caller's comparison fails and
    // shows them instead of hanging. With `least` 0 the first look at the log is returned at once.
    const auto deadline = std::chrono::steady_clock::now() + seconds(10);
    while (true) {
      std::vector<std::string> lines = nginx_->UpstreamRequests();
      std::erase_if(lines, [&](const std::string& line) {
        // A line reads like "MISS 200 /bbs?...". The leading space makes the target match as the
        // whole last field, not as the tail of a longer one.
        return !line.ends_with(" " + std::string(target));
      });
      if (lines.size() >= least || std::chrono::steady_clock::now() > deadline) return lines;
      std::this_thread::sleep_for(milliseconds(20));
    }
  }

  // Asks through nginx until `done` holds for an answer, as readers keep asking.
  template <typename Done>
  bool AskUntil(std::string_view target, Done done) {
    // `done` sees each answer in turn and may keep something from it; the last one it saw is the
    // one it accepted.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done(Get(target))) return true;
      std::this_thread::sleep_for(milliseconds(100));
    }
    return false;
  }

  const test::TempFolder folder_;
  std::filesystem::path data_;
  std::unique_ptr<test::BoardProcess> board_;
  std::unique_ptr<test::NginxProcess> nginx_;
};

TEST_F(NginxProxy, KeepsAPageAndAnswersItsValidatorsItself) {
  const test::RawAnswer first = Get(kMessage);
  ASSERT_EQ(first.status, 200);
  const std::string tag = first.Field("ETag").value_or("");
  ASSERT_FALSE(tag.empty());
  const test::RawAnswer again = Get(kMessage);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, first.body);
  const test::RawAnswer notModified = Get(kMessage, "If-None-Match: " + tag + "\r\n");
  EXPECT_EQ(notModified.status, 304);
  EXPECT_EQ(notModified.Field("ETag"), tag);
  // Three requests were made, yet the log must hold exactly this one line: the repeat and the 304
  // came from nginx's copy.
  EXPECT_EQ(BoardRequests(kMessage, 1),
            std::vector<std::string>{"MISS 200 " + std::string(kMessage)});
  // Each coding is one copy of its own, asked of the board in that coding alone.
  const test::RawAnswer gzip = Get(kMessage, "Accept-Encoding: gzip, deflate\r\n");
  EXPECT_EQ(gzip.Field("Content-Encoding"), "gzip");
  EXPECT_EQ(gzip.Field("Vary"), "Accept-Encoding");
  EXPECT_NE(gzip.Field("ETag"), tag);
  // A gzip offer with a q value gets the plain body. As the count below stays at 2, one plain and
  // one gzip request, this answer came from the plain copy already stored.
  EXPECT_EQ(Get(kMessage, "Accept-Encoding: gzip;q=0.5\r\n").body, first.body);
  EXPECT_EQ(BoardRequests(kMessage, 2).size(), 2u);
}

TEST_F(NginxProxy, RevalidatesAListOnceItsSecondIsOverAndServesAPostThroughTheCache) {
  const test::RawAnswer first = Get(kList);
  ASSERT_EQ(first.status, 200);
  // The answers themselves do not matter here: each Get gives nginx a reason to look at its copy,
  // and the log tells when it asked the board with validators and got a 304.
  EXPECT_TRUE(AskUntil(kList, [&](const test::RawAnswer&) {
    const std::vector<std::string> requests = BoardRequests(kList);
    return std::find(requests.begin(), requests.end(), "REVALIDATED 304 " + std::string(kList)) !=
           requests.end();
  })) << "the board was never asked again with the list's validators";

  // Append mode keeps the earlier records. The temporary stream is destroyed at the end of the
  // statement, which flushes and closes the file before the next request.
  std::ofstream(data_, std::ios::app)
      << "#65 | 2026/12/21 08:00 | 早起き | 0 | 週明けの窓\n150.25\n窓は埋まりそうです。\n";
  // Overwritten on each try, so after success it holds the tag of the answer that showed the new
  // row.
  std::string newTag;
  EXPECT_TRUE(AskUntil(kList, [&](const test::RawAnswer& answer) {
    newTag = answer.Field("ETag").value_or("");
    return answer.status == 200 && answer.body.find(kNewRow) != std::string::npos;
  })) << "the post never came through the cache";
  EXPECT_NE(newTag, first.Field("ETag"));
}

// Both pages must be fetched before the board stops, or nginx would have no copy to serve.
TEST_F(NginxProxy, ServesTheCachedPagesWhileTheBoardIsDown) {
  const test::RawAnswer list = Get(kList);
  const test::RawAnswer message = Get(kMessage);
  ASSERT_EQ(list.status, 200);
  ASSERT_EQ(message.status, 200);
  EXPECT_EQ(board_->StopWith(SIGTERM), 0);
  // Past the list's lifetime, its copy is stale: still served.
  const auto stale = std::chrono::steady_clock::now() + seconds(3);
  // Three seconds against a lifetime of one: the loop asks about every 200 ms, so it covers the
  // copy while still fresh and well after it has gone stale.
  while (std::chrono::steady_clock::now() < stale) {
    EXPECT_EQ(Get(kList).body, list.body);
    std::this_thread::sleep_for(milliseconds(200));
  }
  EXPECT_EQ(Get(kList).status, 200);
  EXPECT_EQ(Get(kMessage).body, message.body);
  // Message 4 was not asked for before the stop, so there is no copy to fall back on. The 502 also
  // proves that the board is really gone.
  const std::string uncached = "/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=4";
  EXPECT_EQ(Get(uncached).status, 502);
}

TEST(ProxyConfig, RefusesAFolderEveryUserMayWriteIntoAndAnUpstreamThatIsItself) {
  const test::TempFolder folder;
  const std::filesystem::path open = folder.path() / "open";
  std::filesystem::create_directory(open);
  // Set in a step of its own, since the umask would cut down the mode of a newly created folder.
  std::filesystem::permissions(open, std::filesystem::perms::all);
  const test::Ending run = test::RunToEnd({"--proxy-config", open.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "tovrik-board: will not write into " + open.string() +
                            ": another user can change what is in it\n");
  // The refusal has to come before anything is written.
  EXPECT_TRUE(std::filesystem::is_empty(open));
  // Without --port, 8061 counts as nginx's own port, so this upstream would make nginx pass
  // requests to itself. It ends with status 2, unlike the refused folder's 1.
  const test::Ending loop = test::RunToEnd(
      {"--proxy-config", (folder.path() / "p").string(), "--upstream", "http://127.0.0.1:8061"});
  EXPECT_EQ(loop.status, 2);
  EXPECT_TRUE(loop.output.starts_with("tovrik-board: --upstream is nginx's own address"))
      << loop.output;
}

}  // namespace
}  // namespace tovrik
