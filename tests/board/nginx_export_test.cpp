// The board exported with --export and served by Debian's nginx from the exported
// configuration: every page in every coding, and the answers to wrong requests, as the board
// process itself gives them.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "board/sample_board.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/nginx_process.h"

namespace tovrik {
namespace {

constexpr std::string_view kQuery = "/bbs?.mm=FNNS&action=m&board=1061457&tid=";

std::string ListPath(std::string_view tid) {
  return std::string(kQuery) + std::string(tid) + "&sid=1061457&mid=1&type=date&first=1";
}

std::string MessagePath(std::string_view tid, std::string_view mid) {
  return std::string(kQuery) + std::string(tid) + "&sid=1061457&mid=" + std::string(mid);
}

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "tovrik-export-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + name);
    path_ = name;
  }
  ~TemporaryFolder() { std::filesystem::remove_all(path_); }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// tovrik-board serving the sample board on a port that was free, once it says it listens.
class ServingBoard {
 public:
  ServingBoard() {
    constexpr int kAttempts = 5;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const int port = test::FreeLoopbackPort();
      const test::ChildWithOutput board =
          test::SpawnWithOutput({TOVRIK_BOARD_EXECUTABLE, "--port", std::to_string(port)});
      pid_ = board.pid;
      std::string line;
      char c = 0;
      while (read(board.output, &c, 1) == 1 && c != '\n') line += c;
      close(board.output);
      if (line.find("listening") != std::string::npos) {
        port_ = port;
        return;
      }
      Stop();
    }
    throw std::runtime_error("tovrik-board did not start listening");
  }
  ~ServingBoard() { Stop(); }
  ServingBoard(const ServingBoard&) = delete;
  ServingBoard& operator=(const ServingBoard&) = delete;

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int port_ = -1;
};

// What the program prints on both its streams, and its exit status.
struct ProgramRun {
  std::string output;
  int status = -1;
};

ProgramRun RunBoard(const std::string& arguments) {
  const std::string command = std::string(TOVRIK_BOARD_EXECUTABLE) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed for " + command);
  ProgramRun run;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// nginx from the configuration that --export writes for its port, included in an http block
// that has Debian's own settings for every server first.
std::string ExportedHttpBlock(const std::filesystem::path& folder, int port) {
  const std::filesystem::path exported = folder / "export";
  const ProgramRun run =
      RunBoard("--export " + exported.string() + " --port " + std::to_string(port));
  if (run.status != 0) throw std::runtime_error("the export failed: " + run.output);
  return "  include /etc/nginx/mime.types;\n"
         "  default_type application/octet-stream;\n"
         "  gzip on;\n"
         "  include " +
         (exported / "nginx.conf").string() + ";\n";
}

httplib::Client Client(const std::string& baseUrl) {
  httplib::Client client(baseUrl);
  client.set_decompress(false);  // the bytes as they came, and no Accept-Encoding of its own
  return client;
}

class NginxExport : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TemporaryFolder();
    board_ = new ServingBoard();
    nginx_ = new test::NginxProcess(
        folder_->path(), [](int port) { return ExportedHttpBlock(folder_->path(), port); });
  }

  static void TearDownTestSuite() {
    delete nginx_;
    delete board_;
    delete folder_;
  }

  // The same request to both; each answer must have come.
  void ExpectSameAnswer(const std::string& path, const std::string& acceptEncoding,
                        const std::string& boardAcceptEncoding) {
    SCOPED_TRACE(path + " with Accept-Encoding \"" + acceptEncoding + "\"");
    const auto headers = [](const std::string& codings) {
      return codings.empty() ? httplib::Headers{} : httplib::Headers{{"Accept-Encoding", codings}};
    };
    const httplib::Result nginx = nginxClient_.Get(path, headers(acceptEncoding));
    const httplib::Result board = boardClient_.Get(path, headers(boardAcceptEncoding));
    ASSERT_TRUE(nginx);
    ASSERT_TRUE(board);
    EXPECT_EQ(nginx->status, board->status);
    if (board->status != 200) return;
    for (const char* field : {"Content-Type", "Content-Encoding", "Vary"}) {
      EXPECT_EQ(nginx->get_header_value(field), board->get_header_value(field)) << field;
    }
    EXPECT_TRUE(nginx->body == board->body) << "the bodies differ";
  }

  static TemporaryFolder* folder_;
  static ServingBoard* board_;
  static test::NginxProcess* nginx_;
  httplib::Client boardClient_ = Client(board_->BaseUrl());
  httplib::Client nginxClient_ = Client(nginx_->BaseUrl());
};

TemporaryFolder* NginxExport::folder_ = nullptr;
ServingBoard* NginxExport::board_ = nullptr;
test::NginxProcess* NginxExport::nginx_ = nullptr;

TEST_F(NginxExport, ServesEveryPageInEveryCodingAsTheBoardDoes) {
  // Without Debian's brotli_static module nginx sends what the board sends to one that does
  // not ask for Brotli.
  const bool brotli = test::NginxHasBrotliStatic();
  struct Coding {
    std::string asked;
    std::string askedWithoutBrotli;
  };
  const std::vector<Coding> codings = {
      {"", ""}, {"gzip", "gzip"}, {"br", ""}, {"gzip, deflate, br", "gzip"}};
  for (const auto& [id, topic] : SampleBoard()) {
    std::vector<std::string> paths = {ListPath(id)};
    for (std::size_t number = 1; number <= topic.messages.size(); ++number) {
      paths.push_back(MessagePath(id, std::to_string(number)));
    }
    for (const std::string& path : paths) {
      for (const Coding& coding : codings) {
        ExpectSameAnswer(path, coding.asked, brotli ? coding.asked : coding.askedWithoutBrotli);
      }
    }
  }
}

TEST_F(NginxExport, AnswersOtherRequestsAsTheBoardDoes) {
  const std::string fixed = std::string(kQuery) + "usdjpy&sid=1061457";
  const std::vector<std::pair<std::string, int>> requests = {
      {MessagePath("usdjpy", "007"), 200},
      {ListPath("nosuch"), 404},
      {ListPath("USDJPY"), 404},
      {ListPath("../../../etc/passwd"), 404},
      {MessagePath("usdjpy", "0"), 404},
      {MessagePath("usdjpy", "9999"), 404},
      {MessagePath("usdjpy", "99999999999999999999999"), 404},
      {"/bbs", 400},
      {"/bbs?", 400},
      {MessagePath("usdjpy", "abc"), 400},
      {MessagePath("usdjpy", ""), 400},
      {MessagePath("usdjpy", "1") + "&type=date", 400},
      {MessagePath("usdjpy", "2") + "&type=date&first=1", 400},
      {ListPath("usdjpy") + "&tid=usdjpy", 400},
      {ListPath("usdjpy") + "&x=1", 400},
      {ListPath("usdjpy") + "&", 400},
      {"/bbs?.mm=FNNS&action=M&board=1061457&tid=usdjpy&sid=1061457&mid=1", 400},
      {"/bbs?.mm=FNNS&action=m&board=1061457&sid=1061457&mid=1", 400},
      {"/bbs?action=m&board=1061457&tid=usdjpy&sid=1061457&mid=1", 400},
      {"/", 404},
      {"/nginx.conf", 404},
      {"/usdjpy.list.html", 404},
      {"/bbs/", 404},
  };
  for (const auto& [path, status] : requests) {
    SCOPED_TRACE(path);
    const httplib::Result board = boardClient_.Get(path);
    ASSERT_TRUE(board);
    EXPECT_EQ(board->status, status);
    ExpectSameAnswer(path, "gzip, br", "gzip, br");
  }
}

TEST_F(NginxExport, SendsAPageWholeWhateverRangeAsks) {
  const std::string path = MessagePath("usdjpy", "3");
  const httplib::Result board = boardClient_.Get(path);
  ASSERT_TRUE(board);
  for (const char* range : {"bytes=10-20", "bytes=15000-99999999", "bytes=99999999-", "bytes=-5"}) {
    SCOPED_TRACE(range);
    const httplib::Result nginx = nginxClient_.Get(path, {{"Range", range}});
    ASSERT_TRUE(nginx);
    EXPECT_EQ(nginx->status, 200);
    EXPECT_FALSE(nginx->has_header("Accept-Ranges"));
    EXPECT_TRUE(nginx->body == board->body);
  }
}

TEST(BoardExport, EndsWithOneLineWhereTheFolderCannotBeUsed) {
  const TemporaryFolder folder;
  const std::filesystem::path file = folder.path() / "file";
  std::ofstream(file) << "not a folder\n";
  const std::filesystem::path underFile = file / "export";
  const std::filesystem::path dollar = folder.path() / "$board";
  const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {underFile, "tovrik-board: cannot write to " + underFile.string() + ": Not a directory\n"},
      {dollar, "tovrik-board: nginx cannot name the folder " + (dollar / "pages").string() +
                   ": it holds a quote, a backslash, a \"$\" or a control character\n"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    const ProgramRun run = RunBoard("--export '" + path.string() + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, message);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

}  // namespace
}  // namespace tovrik
