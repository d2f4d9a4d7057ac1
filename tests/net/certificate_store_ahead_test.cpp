// The certificate store built ahead, on the thread of the connection ahead, verifies as the one
// libcurl builds inside the transfer: against the system's bundle, the peer and its name alike.
// nginx serves https with a certificate of a CA made for the test. The trusted cases run in a
// child process with a mount namespace of its own, whose bundle holds that CA as well; the
// machine's own store is never changed.

#include "net/certificate_store_ahead.h"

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

constexpr const char* kInsideVariable = "TOVRIK_TEST_OWN_BUNDLE";  // the port of nginx
constexpr const char* kBundle = "/etc/ssl/certs/ca-certificates.crt";
constexpr int kCannotMount = 77;
constexpr auto kConnectLimit = 5s;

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

// An established TCP connection of this network namespace to `port`: only the connection
// ahead goes there, and the store is built before it is opened.
bool ConnectedTo(int port) {
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(ReadAll(table));
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (remote.ends_with(wanted) && state == "01") return true;
    }
  }
  return false;
}

void WaitForConnectionTo(int port) {
  const auto deadline = Clock::now() + kConnectLimit * 2;
  while (!ConnectedTo(port) && Clock::now() < deadline) usleep(10'000);
}

// The failure of a GET after the connection ahead to `url`, or nothing when it succeeds.
std::optional<TransferError> FailureAhead(const std::string& url,
                                          const std::function<void()>& ready) {
  try {
    const HttpResponse response = test::HttpGetAfterConnectionAhead(url, Limits(), ready);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "verified\n");
    return std::nullopt;
  } catch (const TransferError& error) {
    return error;
  }
}

class CertificateStoreAheadTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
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
    nginx_ = new test::NginxProcess(folder_->path(), [f](int port) {
      return "  server {\n    listen 127.0.0.1:" + std::to_string(port) +
             " ssl;\n    ssl_certificate " + f + "/server.pem;\n    ssl_certificate_key " + f +
             "/server.key;\n    location / { return 200 \"verified\\n\"; }\n  }\n";
    });
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete folder_;
  }
  void SetUp() override {
    if (!made_) GTEST_SKIP() << "the openssl command could not make the test's certificates";
  }

  static std::string Url(const std::string& host, int port) {
    return "https://" + host + ":" + std::to_string(port) + "/";
  }

  // What runs in the child process, whose bundle trusts the test's CA.
  static void TrustedCases(int port);

  static test::TempFolder* folder_;
  static test::NginxProcess* nginx_;
  static bool made_;
};

test::TempFolder* CertificateStoreAheadTest::folder_ = nullptr;
test::NginxProcess* CertificateStoreAheadTest::nginx_ = nullptr;
bool CertificateStoreAheadTest::made_ = false;

TEST_F(CertificateStoreAheadTest, APeerOfACaOutsideTheStoreFailsAsWithoutTheStoreAhead) {
  const std::string url = Url("127.0.0.1", nginx_->port());
  std::optional<TransferError> without;
  try {
    test::HttpGet(url, Limits());
  } catch (const TransferError& error) {
    without = error;
  }
  ASSERT_TRUE(without) << "the system's store trusts the test's CA";
  const int port = nginx_->port();
  const auto ahead = FailureAhead(url, [port] { WaitForConnectionTo(port); });
  ASSERT_TRUE(ahead) << "the store made ahead trusted a CA outside the system's";
  EXPECT_EQ(ahead->kind(), without->kind());
  EXPECT_EQ(ahead->reason(), without->reason());
}

TEST_F(CertificateStoreAheadTest, AnHttpsBoardThatCannotBeReachedFailsOnlyInTheChoice) {
  const auto failure = FailureAhead(Url("127.0.0.1", test::FreeLoopbackPort()), [] {});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), Kind::Unreachable) << failure->what();
}

void CertificateStoreAheadTest::TrustedCases(int port) {
  EXPECT_NE(MultiWithCertificateStore(kConnectLimit), nullptr)
      << "no store was built ahead from the bundle";
  const auto connected = [port] { WaitForConnectionTo(port); };
  const auto trusted = FailureAhead(Url("127.0.0.1", port), connected);
  EXPECT_FALSE(trusted) << "a peer of a CA in the store was refused: " << trusted->what();
  // The certificate names 127.0.0.1 alone; localhost reaches the same server.
  const auto wrongName = FailureAhead(Url("localhost", port), connected);
  ASSERT_TRUE(wrongName) << "the peer's name went unchecked";
  EXPECT_EQ(wrongName->kind(), Kind::Broken) << wrongName->what();
}

TEST_F(CertificateStoreAheadTest, APeerOfACaInTheStoreIsVerifiedWithTheStoreMadeAhead) {
  if (const char* port = std::getenv(kInsideVariable)) {
    TrustedCases(std::stoi(port));
    return;
  }
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own (unshare -m) needs root";
  const std::filesystem::path bundle =
      folder_->Write("bundle.crt", ReadAll(kBundle) + ReadAll(folder_->path() / "ca.pem"));
  setenv(kInsideVariable, std::to_string(nginx_->port()).c_str(), 1);
  const test::ChildWithOutput child = test::SpawnWithOutput(
      {"/usr/bin/unshare", "-m", "--", "sh", "-c",
       "mount --bind \"$0\" " + std::string(kBundle) + " || exit " + std::to_string(kCannotMount) +
           "; exec \"$1\" --gtest_filter=" +
           testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
           testing::UnitTest::GetInstance()->current_test_info()->name(),
       bundle.string(), std::filesystem::read_symlink("/proc/self/exe").string()});
  unsetenv(kInsideVariable);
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
