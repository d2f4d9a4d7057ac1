// The installed program itself: its start line, its pages, and a clean end on a signal.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

extern char** environ;

namespace {

// A port that was free a moment ago; the kernel does not hand it out again at once.
int FreePort() {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(sock);
    throw std::runtime_error("FreePort: no port on 127.0.0.1");
  }
  close(sock);
  return ntohs(address.sin_port);
}

// The server as a child process with its standard output on a pipe.
class BoardProcess {
 public:
  explicit BoardProcess(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("BoardProcess: pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    // The child must not inherit an ignored SIGINT from whoever runs the tests.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv{const_cast<char*>(TOVRIK_BOARD_EXECUTABLE)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int failed =
        posix_spawn(&pid_, TOVRIK_BOARD_EXECUTABLE, &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[1]);
    if (failed != 0) {
      close(pipeEnds[0]);
      throw std::runtime_error("BoardProcess: cannot start " +
                               std::string(TOVRIK_BOARD_EXECUTABLE));
    }
    output_ = fdopen(pipeEnds[0], "r");
  }

  ~BoardProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fclose(output_);
  }

  std::string FirstLine() {
    char line[256] = {};
    if (std::fgets(line, sizeof line, output_) == nullptr) return {};
    return line;
  }

  // The exit status after the signal, or -1 when it did not exit normally.
  int StopWith(int signal) {
    kill(pid_, signal);
    return ExitStatus();
  }

  int ExitStatus() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

TEST(TovrikBoard, AnnouncesItselfServesAndEndsCleanlyOnEachSignal) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const int port = FreePort();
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

TEST(TovrikBoard, EndsWithAMessageOnAWrongArgument) {
  BoardProcess board({"--charset", "latin1"});
  EXPECT_EQ(board.FirstLine(), "");
  EXPECT_EQ(board.ExitStatus(), 2);
}

}  // namespace
