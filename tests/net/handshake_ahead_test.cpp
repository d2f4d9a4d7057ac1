// The TLS handshake made ahead with an https board verifies as the one libcurl makes inside the
// transfer: against the system's bundle, the peer and its name alike; over HTTP/2 the first GET
// then goes over that connection with no handshake of its own, and over HTTP/1.1 on a new one.
// nginx serves https with a certificate of a CA made for the test, on one server with HTTP/2 and
// one without. The trusted cases run in a child process with a mount namespace of its own, whose
// bundle holds that CA as well; the machine's own store is never changed.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/http_get.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/nginx_process.h"
#include "tests/support/temp_folder.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = TransferError::Kind;

// In the child: the ports of the two servers and the test's folder, and the file libcurl writes
// its TLS secrets to.
constexpr const char* kInsideVariable = "TOVRIK_TEST_OWN_BUNDLE";
constexpr const char* kKeyLogVariable = "SSLKEYLOGFILE";
constexpr const char* kBundle = "/etc/ssl/certs/ca-certificates.crt";
constexpr int kCannotMount = 77;
constexpr auto kConnectLimit = 5s;
// Written once a TLS 1.3 handshake is through on the client's side.
constexpr const char* kHandshakeThrough = "CLIENT_TRAFFIC_SECRET_0";

FetchLimits Limits() {
  FetchLimits limits;
  limits.connectTimeout = kConnectLimit;
  return limits;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

int ThreadsOfThisProcess() {
  std::istringstream status(ReadAll("/proc/self/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

// Until the work ahead is over: its thread has ended.
void WaitForTheThreadAhead(int threadsBefore) {
  const auto deadline = Clock::now() + kConnectLimit * 2;
  while (ThreadsOfThisProcess() > threadsBefore && Clock::now() < deadline) usleep(10'000);
}

// The failure of a GET made once the work ahead for `url` is over, or nothing when it succeeds;
// `ready` runs just before the GET.
std::optional<TransferError> FailureAhead(
    const std::string& url, const std::function<void()>& ready = [] {}) {
  const int threadsBefore = ThreadsOfThisProcess();
  try {
    const HttpResponse response =
        test::HttpGetAfterConnectionAhead(url, Limits(), [threadsBefore, &ready] {
          WaitForTheThreadAhead(threadsBefore);
          ready();
        });
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "verified\n");
    return std::nullopt;
  } catch (const TransferError& error) {
    return error;
  }
}

struct Server {
  const char* folder;  // of its own, in the test's
  const char* listen;  // what follows the port in nginx's listen directive
};
const Server kHttp2{"http2", " ssl http2"};
const Server kHttp1{"http1", " ssl"};

class HandshakeAheadTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    made_ = std::getenv(kInsideVariable) != nullptr;  // by the parent
    if (made_) return;
    folder_ = new test::TempFolder;
    const std::string f = folder_->path().string();
    // A CA of the test's own, and nginx's certificate from it for 127.0.0.1 alone.
    const std::string commands =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2"
        " -subj '/CN=tovrik test CA' -addext 'basicConstraints=critical,CA:TRUE'"
        " -addext 'keyUsage=critical,keyCertSign' -keyout " +
        f + "/ca.key -out " + f +
        "/ca.pem && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
        " -subj /CN=127.0.0.1 -keyout " +
        f + "/server.key -out " + f +
        "/server.csr &&"
        " printf 'subjectAltName=IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > " +
        f + "/server.ext && openssl x509 -req -in " + f + "/server.csr -CA " + f +
        "/ca.pem -CAkey " + f + "/ca.key -CAcreateserial -days 2 -extfile " + f +
        "/server.ext -out " + f + "/server.pem 2>/dev/null && chmod 644 " + f + "/*";
    made_ = std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0;
    if (!made_) return;
    http2_ = StartNginx(kHttp2);
    http1_ = StartNginx(kHttp1);
  }
  static void TearDownTestSuite() {
    delete http2_;
    delete http1_;
    delete folder_;
  }
  void SetUp() override {
    if (!made_) GTEST_SKIP() << "the openssl command could not make the test's certificates";
  }

  // Each request it answers is a line of its access log.
  static test::NginxProcess* StartNginx(const Server& server) {
    const std::string f = folder_->path().string();
    const std::filesystem::path own = folder_->path() / server.folder;
    std::filesystem::create_directories(own);
    std::filesystem::permissions(own, std::filesystem::perms::all);
    return new test::NginxProcess(own, [f, own, server](int port) {
      return "  log_format requests '$request';\n  server {\n    listen 127.0.0.1:" +
             std::to_string(port) + server.listen +
             ";\n    ssl_protocols TLSv1.3;\n    access_log " + own.string() +
             "/requests.log requests;\n    ssl_certificate " + f +
             "/server.pem;\n    ssl_certificate_key " + f +
             "/server.key;\n    location / { return 200 \"verified\\n\"; }\n  }\n";
    });
  }
  // nginx logs a request once it has answered it.
  static std::string RequestsAt(const std::filesystem::path& folder, const Server& server) {
    const std::filesystem::path log = folder / server.folder / "requests.log";
    const auto deadline = Clock::now() + 5s;
    while (std::filesystem::file_size(log) == 0 && Clock::now() < deadline) usleep(10'000);
    return ReadAll(log);
  }

  static std::string Url(const std::string& host, int port) {
    return "https://" + host + ":" + std::to_string(port) + "/";
  }

  // What runs in the child process, whose bundle trusts the test's CA.
  static void TrustedCases(int http2Port, int http1Port, const std::filesystem::path& folder);

  static test::TempFolder* folder_;
  static test::NginxProcess* http2_;
  static test::NginxProcess* http1_;
  static bool made_;
};

test::TempFolder* HandshakeAheadTest::folder_ = nullptr;
test::NginxProcess* HandshakeAheadTest::http2_ = nullptr;
test::NginxProcess* HandshakeAheadTest::http1_ = nullptr;
bool HandshakeAheadTest::made_ = false;

TEST_F(HandshakeAheadTest, APeerOfACaOutsideTheStoreFailsAsWithoutTheHandshakeAhead) {
  for (const test::NginxProcess* nginx : {http2_, http1_}) {
    const std::string url = Url("127.0.0.1", nginx->port());
    std::optional<TransferError> without;
    try {
      test::HttpGet(url, Limits());
    } catch (const TransferError& error) {
      without = error;
    }
    ASSERT_TRUE(without) << "the system's store trusts the test's CA";
    const auto ahead = FailureAhead(url);
    ASSERT_TRUE(ahead) << "the handshake ahead trusted a CA outside the system's store";
    EXPECT_EQ(ahead->kind(), without->kind());
    EXPECT_EQ(ahead->reason(), without->reason());
  }
}

TEST_F(HandshakeAheadTest, AnHttpsBoardThatCannotBeReachedFailsOnlyInTheChoice) {
  const auto failure = FailureAhead(Url("127.0.0.1", test::FreeLoopbackPort()));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), Kind::Unreachable) << failure->what();
}

void HandshakeAheadTest::TrustedCases(int http2Port, int http1Port,
                                      const std::filesystem::path& folder) {
  const std::filesystem::path keyLog = std::getenv(kKeyLogVariable);
  const auto handshakes = [&keyLog] { return CountOf(ReadAll(keyLog), kHandshakeThrough); };

  const int before = handshakes();
  int atTheGet = 0;
  const auto overHttp2 =
      FailureAhead(Url("127.0.0.1", http2Port), [&] { atTheGet = handshakes(); });
  EXPECT_FALSE(overHttp2) << "a peer of a CA in the store was refused: " << overHttp2->what();
  EXPECT_EQ(atTheGet - before, 1) << "no handshake was made ahead";
  EXPECT_EQ(handshakes() - before, 1) << "the GET made a handshake of its own over HTTP/2";
  EXPECT_EQ(RequestsAt(folder, kHttp2), "GET / HTTP/2.0\n")
      << "the board was asked more than the GET";

  const int beforeHttp1 = handshakes();
  const auto overHttp1 = FailureAhead(Url("127.0.0.1", http1Port));
  EXPECT_FALSE(overHttp1) << "a peer of a CA in the store was refused: " << overHttp1->what();
  EXPECT_EQ(handshakes() - beforeHttp1, 2) << "the handshake ahead, then the GET's own";
  EXPECT_EQ(RequestsAt(folder, kHttp1), "GET / HTTP/1.1\n")
      << "the board was asked more than the GET";

  // The certificate names 127.0.0.1 alone; localhost reaches the same servers.
  for (const int port : {http2Port, http1Port}) {
    const auto wrongName = FailureAhead(Url("localhost", port));
    ASSERT_TRUE(wrongName) << "the peer's name went unchecked on port " << port;
    EXPECT_EQ(wrongName->kind(), Kind::Broken) << wrongName->what();
  }
}

TEST_F(HandshakeAheadTest, APeerOfACaInTheStoreIsVerifiedAndItsConnectionKeptOverHttp2) {
  if (const char* inside = std::getenv(kInsideVariable)) {
    std::istringstream given(inside);
    int http2Port = 0;
    int http1Port = 0;
    std::string folder;
    given >> http2Port >> http1Port >> folder;
    TrustedCases(http2Port, http1Port, folder);
    return;
  }
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own (unshare -m) needs root";
  const std::filesystem::path bundle =
      folder_->Write("bundle.crt", ReadAll(kBundle) + ReadAll(folder_->path() / "ca.pem"));
  const std::filesystem::path keyLog = folder_->Write("keys.log", "");
  setenv(kInsideVariable,
         (std::to_string(http2_->port()) + " " + std::to_string(http1_->port()) + " " +
          folder_->path().string())
             .c_str(),
         1);
  setenv(kKeyLogVariable, keyLog.c_str(), 1);
  const test::ChildWithOutput child = test::SpawnWithOutput(
      {"/usr/bin/unshare", "-m", "--", "sh", "-c",
       "mount --bind \"$0\" " + std::string(kBundle) + " || exit " + std::to_string(kCannotMount) +
           "; exec \"$1\" --gtest_filter=" +
           testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
           testing::UnitTest::GetInstance()->current_test_info()->name(),
       bundle.string(), std::filesystem::read_symlink("/proc/self/exe").string()});
  unsetenv(kInsideVariable);
  unsetenv(kKeyLogVariable);
  std::string output;
  char buffer[4096];
  for (ssize_t got; (got = read(child.output, buffer, sizeof buffer)) > 0;)
    output.append(buffer, got);
  close(child.output);
  int status = 0;
  waitpid(child.pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotMount) {
    GTEST_SKIP() << "no mount namespace with a bundle of its own";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
}

}  // namespace
}  // namespace tovrik
