// A board name with two addresses, the first dead: its listen queue is full, so a connection to
// it is never refused and never made. The window moves on to the second address within the
// connect limit, as curl does, and gets the page with no box. The window runs in a child process
// of this program with a mount namespace of its own, whose /etc/hosts gives the name both.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/app/own_mount_namespace.h"
#include "tests/support/loopback_socket.h"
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

sockaddr_in Address(const char* address, int port) {
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &bound.sin_addr);
  return bound;
}

// A listener that accepts nothing, its queue of one filled by connections of its own, so that
// the kernel drops every further SYN.
class DeadListener {
 public:
  DeadListener() {
    listener_ = test::BindLoopback(port_);
    ::listen(listener_, 0);
    const sockaddr_in to = Address(kDeadAddress, port_);
    for (int i = 0; i < 2; ++i) {
      const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(filler, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      fillers_.push_back(filler);
    }
    std::this_thread::sleep_for(100ms);  // the fillers' handshakes are through
  }
  ~DeadListener() {
    for (const int filler : fillers_) ::close(filler);
    ::close(listener_);
  }
  DeadListener(const DeadListener&) = delete;
  DeadListener& operator=(const DeadListener&) = delete;

  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = -1;
  std::vector<int> fillers_;
};

void ChoiceOverTheSecondAddress() {
  const DeadListener dead;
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
