// An https board, met through the real window: the request made ahead once the window shows
// makes the one TLS handshake, and a choice after it, over HTTP/2 and over HTTP/1.1 alike, goes
// over that connection with no handshake of its own; over HTTP/1.1 the fetch ahead after it
// opens the one more connection that the window keeps beside it. nginx serves https with a
// certificate of a CA made for the test, on one server with HTTP/2 and one without. The window runs
// in a child process with a mount namespace of its own, whose bundle holds that CA as well; the
// machine's own store is never changed. Each TLS handshake through is a line of libcurl's key log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/app/own_mount_namespace.h"
#include "tests/support/nginx_process.h"
#include "tests/support/test_window.h"
#include "tests/support/tls_board.h"

namespace tovrik {
namespace {

using test::ClickLine;
using test::TempFolder;
using test::TestWindow;

// In the child: the ports of the two servers and the test's folder.
constexpr const char* kInsideVariable = "TOVRIK_TEST_HTTPS_BOARD";
constexpr const char* kKeyLogVariable = "SSLKEYLOGFILE";
constexpr const char* kBundle = "/etc/ssl/certs/ca-certificates.crt";
// Written once a TLS 1.3 handshake is through on the client's side.
constexpr const char* kHandshakeThrough = "CLIENT_TRAFFIC_SECRET_0";
const std::string kTopics = "1,一,one\r\n2,二,two\r\n";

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

struct Server {
  const char* folder;    // of its own, in the test's
  const char* listen;    // what follows the port in nginx's listen directive
  const char* protocol;  // as nginx logs it
  // Made in all: one for the choices and, one to a connection, one for the fetches ahead.
  int handshakes;
};
const Server kHttp2{"http2", " ssl http2", "HTTP/2.0", 1};
const Server kHttp1{"http1", " ssl", "HTTP/1.1", 2};

// Each request it answers is a line of its access log; every page is a list of one row.
std::unique_ptr<test::NginxProcess> StartNginx(const std::filesystem::path& folder,
                                               const Server& server) {
  const std::string f = folder.string();
  const std::filesystem::path own = folder / server.folder;
  std::filesystem::create_directories(own);
  std::filesystem::permissions(own, std::filesystem::perms::all);
  return std::make_unique<test::NginxProcess>(own, [f, own, server](int port) {
    return "  log_format requests '$request';\n  server {\n    listen 127.0.0.1:" +
           std::to_string(port) + server.listen + ";\n    ssl_protocols TLSv1.3;\n    access_log " +
           own.string() + "/requests.log requests;\n    ssl_certificate " + f +
           "/server.pem;\n    ssl_certificate_key " + f +
           "/server.key;\n    default_type \"text/html; charset=UTF-8\";\n"
           "    location / { return 200 \"<p>日時</p><p>7</p><p>x</p>\"; }\n  }\n";
  });
}

// In the child, whose bundle trusts the test's CA.
void ChoiceAfterTheRequestAhead(const Server& server, int port,
                                const std::filesystem::path& folder) {
  SCOPED_TRACE(server.protocol);
  const std::filesystem::path keyLog = std::getenv(kKeyLogVariable);
  const int before = CountOf(ReadAll(keyLog), kHandshakeThrough);
  TempFolder topics;
  TestWindow window(WindowSettings{"https://127.0.0.1:" + std::to_string(port), FetchLimits{},
                                   topics.Write("ExchList.dat", kTopics)});
  window.LoadExchList();
  window.show();
  ASSERT_TRUE(test::WaitUntilNothingAhead(window));
  EXPECT_EQ(CountOf(ReadAll(keyLog), kHandshakeThrough) - before, 1);
  ClickLine(window.list("List5"), 1);  // not the first topic, whose list was fetched ahead
  EXPECT_EQ(window.lines("List2"), QStringList{"7 x  >"});
  EXPECT_TRUE(window.messages.isEmpty()) << window.details.join("\n").toStdString();
  ASSERT_TRUE(test::WaitUntilNothingAhead(window));  // the newest message
  EXPECT_EQ(CountOf(ReadAll(keyLog), kHandshakeThrough) - before, server.handshakes)
      << "a request made a handshake of its own";
  // nginx logs a request once it has answered it.
  const std::filesystem::path log = folder / server.folder / "requests.log";
  EXPECT_TRUE(QTest::qWaitFor([&] { return CountOf(ReadAll(log), server.protocol) >= 3; }, 5000));
  EXPECT_EQ(CountOf(ReadAll(log), server.protocol), 3) << ReadAll(log);
}

TEST(HttpsChoiceTest, AChoiceAfterTheRequestAheadMakesNoHandshakeOfItsOwn) {
  if (const char* inside = std::getenv(kInsideVariable)) {
    std::istringstream given(inside);
    int http2Port = 0;
    int http1Port = 0;
    std::string folder;
    given >> http2Port >> http1Port >> folder;
    ChoiceAfterTheRequestAhead(kHttp2, http2Port, folder);
    ChoiceAfterTheRequestAhead(kHttp1, http1Port, folder);
    return;
  }
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own (unshare -m) needs root";
  TempFolder folder;
  if (!test::MakeTestCertificates(folder.path().string())) {
    GTEST_SKIP() << "the openssl command could not make the test's certificates";
  }
  const auto http2 = StartNginx(folder.path(), kHttp2);
  const auto http1 = StartNginx(folder.path(), kHttp1);
  const std::filesystem::path bundle =
      folder.Write("bundle.crt", ReadAll(kBundle) + ReadAll(folder.path() / "ca.pem"));
  const std::filesystem::path keyLog = folder.Write("keys.log", "");

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(
      QString::fromLatin1(kInsideVariable),
      QString::fromStdString(std::to_string(http2->port()) + " " + std::to_string(http1->port()) +
                             " " + folder.path().string()));
  environment.insert(QString::fromLatin1(kKeyLogVariable), QString::fromStdString(keyLog));
  const test::NamespaceRun run = test::RunInOwnMountNamespace(
      bundle, QString::fromLatin1(kBundle), QStringLiteral("HttpsChoiceTest.*"), environment);
  if (!run.ran) GTEST_SKIP() << "no mount namespace with a bundle of its own: " << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

}  // namespace
}  // namespace tovrik
