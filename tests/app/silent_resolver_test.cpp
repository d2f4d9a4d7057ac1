// A name server that never answers, met through the real window: dropping a transfer that is
// still resolving a name, or ending the program then, waits for nothing, and the failure comes
// at the connect limit with the window answering all along. The window runs in a child process
// of this program with a mount namespace of its own, whose /etc/resolv.conf names the silent
// server.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <random>

#include "tests/app/own_mount_namespace.h"
#include "tests/support/local_server.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;
using test::ClickLine;
using test::TempFolder;
using test::TestWindow;
using Clock = std::chrono::steady_clock;

constexpr const char* kInsideVariable = "TOVRIK_TEST_SILENT_RESOLVER";
using test::kFetchFailed;
const std::string kTopics = "1,良い,good\r\n2,遠い,far\r\n";
constexpr int kGoodLine = 0;
constexpr int kFarLine = 1;
const QStringList kGoodRows = {"7 good  >"};
// Far beyond the window's own limits, far below the resolver's 30 s: only a wait for the
// resolver takes this long.
constexpr auto kAtOnce = 5s;

// A UDP socket on port 53 of an address of its own in 127/8: it takes every query and answers
// none. Bound, so no port-unreachable tells the resolver to give up.
class SilentNameServer {
 public:
  SilentNameServer() {
    std::mt19937 random(static_cast<unsigned>(getpid()));
    address_ = "127." + std::to_string(20 + random() % 200) + "." + std::to_string(random() % 250) +
               "." + std::to_string(1 + random() % 250);
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(53);
    inet_pton(AF_INET, address_.c_str(), &bound.sin_addr);
    bound_ =
        socket_ >= 0 && bind(socket_, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) == 0;
  }
  ~SilentNameServer() {
    if (socket_ >= 0) close(socket_);
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  bool bound() const { return bound_; }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  int socket_ = -1;
  bool bound_ = false;
};

// The good topic's list; the far topic redirects to a name that never resolves.
class RedirectingBoard {
 public:
  RedirectingBoard()
      : server_([this](httplib::Server& http) {
          http.Get("/bbs", [this](const httplib::Request& request, httplib::Response& response) {
            if (request.get_param_value("tid") == "far") {
              askedForFar_ = true;
              response.set_redirect("http://board.example:8061/bbs?tid=far");
              return;
            }
            response.set_content("<p>日時</p><p>7</p><p>good</p>", "text/html; charset=UTF-8");
          });
        }) {}

  std::string BaseUrl() const { return server_.BaseUrl(); }
  bool askedForFar() const { return askedForFar_; }

 private:
  std::atomic<bool> askedForFar_ = false;
  test::LocalServer server_;
};

class SilentResolverTest : public testing::Test {
 protected:
  std::unique_ptr<TestWindow> Open(const std::string& base) {
    FetchLimits limits;
    limits.connectTimeout = 1500ms;
    return test::OpenWindow(WindowSettings{base, limits, folder_.Write("ExchList.dat", kTopics)});
  }

  static void Press(QListWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
  }

  // What runs in the child process.
  void ChoicesWhileANameIsResolved();
  void EndWhileTheBoardsNameIsResolved();

  TempFolder folder_;
};

void SilentResolverTest::ChoicesWhileANameIsResolved() {
  RedirectingBoard board;
  auto window = Open(board.BaseUrl());
  QListWidget* topics = window->list("List5");

  Press(topics, kFarLine);
  ASSERT_TRUE(QTest::qWaitFor([&board] { return board.askedForFar(); }, 20'000));
  QTest::qWait(200);  // the redirect's name is being resolved
  auto start = Clock::now();
  ClickLine(topics, kGoodLine);
  EXPECT_LT(Clock::now() - start, kAtOnce) << "the newer choice waited for the resolver";
  EXPECT_EQ(window->lines("List2"), kGoodRows);
  EXPECT_TRUE(window->messages.isEmpty());

  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(100);
  start = Clock::now();
  ClickLine(topics, kFarLine);
  EXPECT_LT(Clock::now() - start, kAtOnce) << "the failure waited for the resolver";
  EXPECT_EQ(window->messages, QStringList{kFetchFailed});
  EXPECT_GE(ticks, 5) << "the window did not answer while the name was resolved";
}

// The board's own name: the connection ahead and the choice both wait for the resolver.
void SilentResolverTest::EndWhileTheBoardsNameIsResolved() {
  auto window = Open("http://board.example:8061");
  QTest::qWait(200);  // painted, and the connection ahead is resolving
  Press(window->list("List5"), kGoodLine);
  QTest::qWait(200);
  ASSERT_TRUE(window->fetching());
  QTest::mouseClick(window->button(), Qt::LeftButton);
  EXPECT_EQ(window->ends, 1);
  const auto start = Clock::now();
  window.reset();  // what ending the program does to the window and its transfer
  EXPECT_LT(Clock::now() - start, kAtOnce) << "ending waited for the resolver";
}

TEST_F(SilentResolverTest, NeitherANewerChoiceNorTheEndWaitsForTheResolver) {
  if (qEnvironmentVariableIsSet(kInsideVariable)) {
    ChoicesWhileANameIsResolved();
    EndWhileTheBoardsNameIsResolved();
    return;
  }
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own (unshare -m) needs root";
  const SilentNameServer nameServer;
  if (!nameServer.bound()) GTEST_SKIP() << "cannot bind UDP port 53 on " << nameServer.address();
  const auto conf = folder_.Write(
      "resolv.conf", "nameserver " + nameServer.address() + "\noptions timeout:30 attempts:1\n");

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kInsideVariable), QStringLiteral("1"));
  const test::NamespaceRun run =
      test::RunInOwnMountNamespace(conf, QStringLiteral("/etc/resolv.conf"),
                                   QStringLiteral("SilentResolverTest.*"), environment);
  if (!run.ran) GTEST_SKIP() << "no mount namespace with a resolv.conf of its own: " << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

}  // namespace
}  // namespace tovrik
