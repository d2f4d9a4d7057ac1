// A board name with two addresses, the first dead: its listen queue is full, so a connection to
// it is never refused and never made. The window moves on to the second address within the
// connect limit, as curl does, and gets the page with no box. The window runs in a child process
// of this program with a mount namespace of its own, whose /etc/hosts gives the name both.

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "tests/app/own_mount_namespace.h"
#include "tests/support/full_queue.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;
using test::ClickLine;
using test::TempFolder;
using test::TestWindow;

constexpr const char* kInsideVariable = "TOVRIK_TEST_DEAD_ADDRESS";
// getaddrinfo puts the address nearest the source, 127.0.0.1, first.
constexpr const char* kDeadAddress = "127.0.0.1";
constexpr const char* kLiveAddress = "127.0.0.5";
constexpr const char* kName = "board.test";

void ChoiceOverTheSecondAddress() {
  const test::FullQueue dead;
  httplib::Server live;
  live.Get("/bbs", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<p>日時</p><p>7</p><p>live</p>", "text/html; charset=UTF-8");
  });
  ASSERT_TRUE(live.bind_to_port(kLiveAddress, dead.port()));
  std::thread serving([&live] { live.listen_after_bind(); });  // bound: already listening

  TempFolder folder;
  FetchLimits limits;
  limits.connectTimeout = 4s;  // half of it for the first of two addresses
  TestWindow window(
      WindowSettings{"http://" + std::string(kName) + ":" + std::to_string(dead.port()), limits,
                     folder.Write("ExchList.dat", "1,生,live\r\n")});
  window.LoadExchList();
  window.show();
  ClickLine(window.list("List5"), 0);
  EXPECT_EQ(window.lines("List2"), QStringList{"7 live  >"});
  EXPECT_TRUE(window.messages.isEmpty()) << window.details.join("\n").toStdString();

  live.stop();
  serving.join();
}

TEST(DeadAddressTest, TheSecondAddressOfTheBoardsNameIsTriedWithinTheConnectLimit) {
  if (qEnvironmentVariableIsSet(kInsideVariable)) {
    ChoiceOverTheSecondAddress();
    return;
  }
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own (unshare -m) needs root";
  TempFolder folder;
  const auto hosts =
      folder.Write("hosts", std::string("127.0.0.1 localhost\n") + kDeadAddress + " " + kName +
                                "\n" + kLiveAddress + " " + kName + "\n");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kInsideVariable), QStringLiteral("1"));
  const test::NamespaceRun run = test::RunInOwnMountNamespace(
      hosts, QStringLiteral("/etc/hosts"), QStringLiteral("DeadAddressTest.*"), environment);
  if (!run.ran) GTEST_SKIP() << "no mount namespace with an /etc/hosts of its own: " << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

}  // namespace
}  // namespace tovrik
