// The installed program itself: its start line, its pages, and a clean end on a signal.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/board/raw_connection.h"
#include "tests/support/board_process.h"
#include "tests/support/loopback_socket.h"

namespace tovrik::test {
namespace {

// Runs the board as a separate process and judges it from outside: by the text it prints, the
// answers it sends over loopback and the status it ends with. Tests that choose the arguments or
// read the start line hold a BoardProcess, those that just need a serving board hold a
// ListeningBoard, and runs expected to end by themselves go through RunToEnd. RawConnection serves
// where a test has to send several requests at once, leave a head unfinished or keep a connection
// open. Each signal gets a board of its own, since the one before has ended.
constexpr std::string_view kList =
    "/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=1&type=date&first=1";

TEST(TovrikBoard, AnnouncesItselfServesAndEndsCleanlyOnEachSignal) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    // The port is picked before the start, because the expected start line has to contain it.
    const int port = FreeLoopbackPort();
    BoardProcess board({"--port", std::to_string(port), "--charset", "shift_jis"});
    EXPECT_EQ(board.FirstLine(), "tovrik-board: listening on http://127.0.0.1:" +
                                     std::to_string(port) + " (Shift_JIS)\n");
    httplib::Client client("127.0.0.1", port);
    const httplib::Result result = client.Get(
        "/bbs?.mm=FNNS&action=m&board=1061457&tid=eurjpy&sid=1061457&mid=1&type=date&first=1");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=Shift_JIS");
    EXPECT_EQ(board.StopWith(signal), 0);
  }
}

// Caches keep what they were given across a restart of the board: so must its validators.
TEST(TovrikBoard, GivesThePagesTheSameTagsAndTimesAfterARestart) {
  // One list for each run, filled in the same order: ETag, then Last-Modified, for identity, gzip
  // and br. That makes six entries, compared by position.
  std::vector<std::string> validators[2];
  for (std::vector<std::string>& seen : validators) {
    // Declared inside the loop, so the first board is gone before the second one starts.
    const ListeningBoard board;
    for (const char* coding : {"identity", "gzip", "br"}) {
      RawConnection connection(board.port());
      ASSERT_TRUE(
          connection.Send(GetRequest(kList, "Accept-Encoding: " + std::string(coding) + "\r\n")));
      const std::optional<RawAnswer> answer = connection.Read();
      ASSERT_TRUE(answer);
      seen.push_back(answer->Field("ETag").value_or("none"));
      seen.push_back(answer->Field("Last-Modified").value_or("none"));
    }
  }
  EXPECT_EQ(validators[0], validators[1]);
}

// An answer under way, a head half sent and an idle connection hold up neither the end nor
// the port.
TEST(TovrikBoard, EndsAtOnceOnEachSignalWhateverItsConnectionsAreDoing) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    ListeningBoard board;
    std::string requests;
    // Only one of these 300 answers is read, which leaves the board with more to send when the
    // signal comes.
    for (int i = 0; i < 300; ++i) requests += GetRequest(kList);
    RawConnection answering(board.port(), 4096);
    ASSERT_TRUE(answering.Send(requests));
    ASSERT_TRUE(answering.Read());
    RawConnection halfHead(board.port());
    // No blank line ends this head, so the board is still waiting for the rest of it.
    ASSERT_TRUE(halfHead.Send("GET / HTTP/1.1\r\nX-Slow: a"));
    RawConnection idle(board.port());
    ASSERT_TRUE(idle.Send(GetRequest(kList)));
    // Reading the answer first is what makes this connection idle: without it the board could
    // still be writing to it.
    ASSERT_TRUE(idle.Read());
    // The clock starts once all three connections are in their state, so the 500 ms cover the
    // signal and the end alone.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(board.StopWith(signal), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_THROW(RawConnection{board.port()}, std::runtime_error);
  }
}

TEST(TovrikBoard, EndsWithAMessageOnAWrongArgument) {
  BoardProcess board({"--charset", "latin1"});
  EXPECT_EQ(board.FirstLine(), "");
  // Status 2 stands for wrong arguments, apart from 1 for an unreadable data folder and 3 for a
  // port that is taken.
  EXPECT_EQ(board.ExitStatus(), 2);
}

// A second board must not share the port with the one that has it: the kernel would hand each
// connection to either.
TEST(TovrikBoard, RefusesAPortThatAnotherProcessListensOn) {
  const LoopbackListener holder = ListenOnLoopback();
  const std::string port = std::to_string(holder.port);
  const Ending ending = RunToEnd({"--port", port});
  EXPECT_EQ(ending.output,
            "tovrik-board: cannot listen on 127.0.0.1:" + port + ": Address already in use\n");
  EXPECT_EQ(ending.status, 3);
  // Closed only after the board has ended, as the port has to stay taken until then.
  for (const int fd : {holder.socket, holder.wakeRead, holder.wakeWrite}) close(fd);
}

TEST(TovrikBoard, SaysItsVersionAndWhyItsDataFolderCannotBeRead) {
  // The last case names the program file, which exists but is no folder, and so tells "Not a
  // directory" from "No such file or directory".
  const std::pair<std::vector<std::string>, Ending> cases[] = {
      {{"--version"}, {0, "tovrik-board " TOVRIK_VERSION "\n"}},
      {{"--data", "/nonexistent"},
       {1,
        "tovrik-board: the data folder /nonexistent cannot be read: No such file or "
        "directory\n"}},
      {{"--data", TOVRIK_BOARD_EXECUTABLE},
       {1, "tovrik-board: the data folder " TOVRIK_BOARD_EXECUTABLE
           " cannot be read: Not a directory\n"}},
  };
  for (const auto& [arguments, expected] : cases) {
    const Ending ending = RunToEnd(arguments);
    EXPECT_EQ(ending.output, expected.output) << arguments.back();
    EXPECT_EQ(ending.status, expected.status) << arguments.back();
  }
}

}  // namespace
}  // namespace tovrik::test
