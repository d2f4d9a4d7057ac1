// What the board promises any client, against the real program: hostile requests, slow and
// many connections, kept-alive ones answered without a stall.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "board/pages/sample_board.h"
#include "board/server/stored_pages.h"
#include "tests/board/decompressed.h"
#include "tests/board/raw_connection.h"
#include "tests/support/board_process.h"
#include "tests/support/loopback_socket.h"

namespace tovrik::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kList =
    "/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=1&type=date&first=1";
constexpr std::string_view kMessage3 =
    "/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=3";

const StoredBoard& Pages() {
  static const StoredBoard pages =
      StorePages(SampleBoard(), PageCharset::EucJp, SampleBoardModified());
  return pages;
}

const std::string& ListPage() {
  return Pages().topics.at("usdjpy").lists[0].In(ContentCoding::Identity);
}

// The soft limit on open files of this process, which a child inherits; returns the hard one.
rlim_t SetOwnDescriptorLimit(rlim_t soft) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min(soft, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_max;
}

class BoardConnections : public testing::Test {
 protected:
  ListeningBoard board_;
};

struct HostileCase {
  std::string name;
  std::string bytes;
  bool halfClose = false;
  std::vector<std::pair<int, std::string>> answers;  // status and exact body, in order
  bool closes = false;  // after the answers; otherwise it stays open for the next request
};

// A request for the list page whose whole head, request line included, is `size` bytes.
std::string HeadOfSize(std::size_t size) {
  const std::string start = "GET " + std::string(kList) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX: ";
  return start + std::string(size - start.size() - 4, 'a') + "\r\n\r\n";
}

// Each row's answers are checked whole; the smuggling rows end with a request that must never
// be answered. A connection closed with the client's bytes unread would be reset.
TEST_F(BoardConnections, AnswersHostileRequestsWithinThePageAndTheHeadLimit) {
  const std::string message3 = Pages().topics.at("usdjpy").messages[2].In(ContentCoding::Identity);
  const std::string tooLarge = "Request Header Fields Too Large\n";
  const std::string bad = "Bad Request\n";
  std::string endless = "GET / HTTP/1.1\r\n";
  while (endless.size() < 1024 * 1024) endless += "X-Field: " + std::string(100, 'a') + "\r\n";
  const std::string list(kList);
  const std::string smuggled = GetRequest(kMessage3);
  const auto withCodings = [&](std::string_view codings) {
    return "POST " + list +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: " + std::string(codings) +
           "\r\n\r\n" + std::to_string(smuggled.size()) + "\r\n" + smuggled;
  };
  const HostileCase cases[] = {
      {"Transfer-Encoding xchunked", withCodings("xchunked"), false, {{400, bad}}, true},
      {"Transfer-Encoding chunked, gzip", withCodings("chunked, gzip"), false, {{400, bad}}, true},
      {"Transfer-Encoding identity", withCodings("identity"), false, {{400, bad}}, true},
      {"Transfer-Encoding gzip, chunked",
       withCodings("gzip, chunked"),
       false,
       {{501, "Not Implemented\n"}},
       true},
      {"a chunked body", withCodings("chunked"), false, {{405, "Method Not Allowed\n"}}, true},
      {"HTTP/1.0 with Transfer-Encoding",
       "GET " + list +
           " HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       false,
       {{200, ListPage()}},
       true},
      {"a body with Content-Length",
       "GET " + list + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
           std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled,
       false,
       {{200, ListPage()}},
       true},
      {"Expect: 100-continue",
       "POST " + list + " HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n" +
           "Content-Length: 100\r\n\r\n",
       false,
       {{405, "Method Not Allowed\n"}},
       true},
      {"no Host", "GET " + list + " HTTP/1.1\r\n\r\n", false, {{400, bad}}, true},
      {"two Hosts", GetRequest(kList, "Host: example.com\r\n"), false, {{400, bad}}, true},
      {"HTTP/1.0 without Host",
       "GET " + list + " HTTP/1.0\r\n\r\n",
       false,
       {{200, ListPage()}},
       true},
      {"HTTP/1.0 kept alive",
       "GET " + list + " HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       false,
       {{200, ListPage()}}},
      {"Connection: close",
       GetRequest(kList, "Connection: close\r\n"),
       false,
       {{200, ListPage()}},
       true},
      {"the absolute form",
       "GET http://127.0.0.1" + list + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       false,
       {{200, ListPage()}}},
      {"HTTP/1.2",
       "GET " + list + " HTTP/1.2\r\nHost: 127.0.0.1\r\n\r\n",
       false,
       {{200, ListPage()}}},
      {"an empty line first", "\r\n" + GetRequest(kList), false, {{200, ListPage()}}},
      {"a head of 16 KB", HeadOfSize(16 * 1024), false, {{200, ListPage()}}},
      {"a head a byte over 16 KB", HeadOfSize(16 * 1024 + 1), false, {{431, tooLarge}}, true},
      {"the client's bytes in the query",
       GetRequest("/bbs?tid=<script>%00\xff\xfe"),
       false,
       {{400, bad}}},
      {"an unknown topic",
       GetRequest(std::string(kList).replace(kList.find("usdjpy"), 6, "<b>")),
       false,
       {{404, "Not Found\n"}}},
      {"a range past the end",
       GetRequest(kList, "Range: bytes=15000-99999999\r\n"),
       false,
       {{200, ListPage()}}},
      {"a range beyond the page",
       GetRequest(kList, "Range: bytes=99999999-\r\n"),
       false,
       {{200, ListPage()}}},
      {"a 20 KB header",
       GetRequest(kList, "X-Filler: " + std::string(20 * 1024, 'a') + "\r\n"),
       false,
       {{431, tooLarge}},
       true},
      {"a 20 KB header and 64 KB after it",
       GetRequest(kList, "X-Filler: " + std::string(20 * 1024, 'a') + "\r\n") +
           std::string(64 * 1024, 'b'),
       false,
       {{431, tooLarge}},
       true},
      {"a head that never ends", endless, false, {{431, tooLarge}}, true},
      {"pipelined requests",
       GetRequest(kList) + GetRequest(kMessage3) + GetRequest("/bbs?tid=usdjpy") + GetRequest("/"),
       false,
       {{200, ListPage()}, {200, message3}, {400, "Bad Request\n"}, {404, "Not Found\n"}}},
      {"a request and a half-close", GetRequest(kMessage3), true, {{200, message3}}, true},
      {"pipelined requests and a half-close",
       GetRequest(kMessage3) + GetRequest(kList),
       true,
       {{200, message3}, {200, ListPage()}},
       true},
      {"not HTTP", "hello\r\n\r\n", false, {{400, bad}}, true},
  };
  for (const HostileCase& hostile : cases) {
    SCOPED_TRACE(hostile.name);
    RawConnection connection(board_.port());
    connection.Send(hostile.bytes);
    if (hostile.halfClose) connection.HalfClose();
    for (std::size_t i = 0; i < hostile.answers.size(); ++i) {
      const auto& [status, body] = hostile.answers[i];
      const std::optional<RawAnswer> answer = connection.Read();
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, status);
      EXPECT_EQ(answer->body, body);
      EXPECT_FALSE(answer->HasField("Accept-Ranges"));
      EXPECT_FALSE(answer->HasField("Content-Range"));
      EXPECT_NE(answer->head.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos);
      // After a half-close the board learns of the end only once it has answered.
      const bool closing = i + 1 == hostile.answers.size() && hostile.closes && !hostile.halfClose;
      EXPECT_EQ(answer->head.find("\r\nConnection: close\r\n") != std::string::npos, closing);
      EXPECT_EQ(answer->HasField("Keep-Alive"), !closing);
    }
    if (hostile.closes) {
      // Once both sides have closed the socket's state cannot tell a reset.
      EXPECT_TRUE(hostile.halfClose ? connection.EndsWithin(seconds(10))
                                    : connection.ClosesWithin(seconds(10)));
    } else {
      ASSERT_TRUE(connection.Send(GetRequest(kList)));
      const std::optional<RawAnswer> next = connection.Read();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->status, 200);
    }
  }
}

struct RuleCase {
  std::string name;
  std::string bytes;
  int status;
  std::string field;  // a "Name: value" line the answer must have, when not empty
  bool closes = false;
};

std::string WithMethod(std::string_view method, std::string_view target = kList) {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

std::string WithHost(std::string_view host) {
  return "GET " + std::string(kList) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n\r\n";
}

std::string WithVersion(std::string_view version, std::string_view fields = {}) {
  return "GET " + std::string(kList) + " " + std::string(version) + "\r\nHost: 127.0.0.1\r\n" +
         std::string(fields) + "\r\n";
}

// RFC 9110 and 9112 on methods, targets, Host and versions; Date on every answer.
TEST_F(BoardConnections, AnswersMethodsTargetsHostsAndVersionsByTheRfcs) {
  const std::string allow = "Allow: GET, HEAD";
  const std::string longTarget = "/bbs?" + std::string(20 * 1024, 'a');
  // "GET " and " HTTP/1.1" around it: a request line of 8 KB.
  const std::string lineOf8Kb = std::string(kList).replace(
      kList.find("usdjpy"), 6, std::string(8 * 1024 - 13 - (kList.size() - 6), 'x'));
  const RuleCase cases[] = {
      {"POST", WithMethod("POST"), 405, allow},
      {"PUT", WithMethod("PUT"), 405, allow},
      {"DELETE", WithMethod("DELETE"), 405, allow},
      {"PATCH", WithMethod("PATCH"), 405, allow},
      {"OPTIONS", WithMethod("OPTIONS"), 405, allow},
      {"TRACE", WithMethod("TRACE"), 405, allow},
      {"POST elsewhere", WithMethod("POST", "/index.html"), 404, ""},
      {"a lower-case method", WithMethod("get"), 501, ""},
      {"a method in mixed case", WithMethod("Get"), 501, ""},
      {"an unknown method", WithMethod("BREW"), 501, ""},
      {"a 20 KB target", WithMethod("GET", longTarget), 414, "Connection: close", true},
      {"a request line of 8 KB", WithMethod("GET", lineOf8Kb), 404, ""},
      {"a request line a byte over 8 KB", WithMethod("GET", lineOf8Kb + "x"), 414, "", true},
      {"Host: a b", WithHost("a b"), 400, "Connection: close", true},
      {"Host: a/b", WithHost("a/b"), 400, "", true},
      {"an empty Host", WithHost(""), 400, "", true},
      {"Host: with a port that is no number", WithHost("a:8o61"), 400, "", true},
      {"Host: an IPv6 address and port", WithHost("[::1]:8061"), 200, ""},
      {"Host: a name and port", WithHost("board.example:80"), 200, ""},
      {"an absolute form without a host",
       "GET http:///bbs?.mm=FNNS HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, ""},
      {"an absolute form with a bad host",
       "GET http://a%zz/bbs?.mm=FNNS HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, ""},
      {"HTTP/1.0 kept alive", WithVersion("HTTP/1.0", "Connection: keep-alive\r\n"), 200,
       "Connection: keep-alive"},
      {"HTTP/1.0", WithVersion("HTTP/1.0"), 200, "Connection: close", true},
      {"HTTP/2.0", WithVersion("HTTP/2.0"), 505, "Connection: close", true},
      {"HTTP/3.0", WithVersion("HTTP/3.0"), 505, "", true},
      {"HTTP/0.9", WithVersion("HTTP/0.9"), 505, "", true},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(board_.port());
    connection.Send(c.bytes);
    const std::optional<RawAnswer> answer = connection.Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_TRUE(answer->HasField("Date"));
    if (!c.field.empty()) {
      EXPECT_NE(answer->head.find("\r\n" + c.field + "\r\n"), std::string::npos);
    }
    if (c.closes) {
      EXPECT_TRUE(connection.ClosesWithin(seconds(10)));
    } else {
      ASSERT_TRUE(connection.Send(GetRequest(kList)));
      const std::optional<RawAnswer> next = connection.Read();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->status, 200);
    }
  }
}

TEST_F(BoardConnections, AnswersHeadWithTheLengthOfTheGetAndNoBody) {
  RawConnection connection(board_.port());
  std::string head = GetRequest(kList);
  head.replace(0, 3, "HEAD");
  ASSERT_TRUE(connection.Send(head + GetRequest(kMessage3)));
  const std::optional<RawAnswer> answer = connection.ReadHeadOnly();
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->head.find("\r\nContent-Length: " + std::to_string(ListPage().size()) + "\r\n"),
            std::string::npos);
  const std::optional<RawAnswer> next = connection.Read();
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->head.starts_with("HTTP/1.1 200 OK\r\n")) << "a body came after the head";
  EXPECT_TRUE(next->body == Pages().topics.at("usdjpy").messages[2].In(ContentCoding::Identity));
}

// The Keep-Alive field says how long the board keeps an idle connection: not much less.
TEST_F(BoardConnections, KeepsAnIdleConnectionForTheTimeItsKeepAliveFieldSays) {
  RawConnection connection(board_.port());
  ASSERT_TRUE(connection.Send(GetRequest(kList)));
  const std::optional<RawAnswer> answer = connection.Read();
  ASSERT_TRUE(answer);
  constexpr std::string_view kField = "\r\nKeep-Alive: timeout=";
  const std::size_t field = answer->head.find(kField);
  ASSERT_NE(field, std::string::npos);
  const seconds timeout(std::stoi(answer->head.substr(field + kField.size())));
  EXPECT_FALSE(connection.ClosesWithin(timeout - seconds(5)));
  EXPECT_TRUE(connection.ClosesWithin(seconds(10)));
}

// One header byte a second keeps a connection busy but never finishes its head.
TEST_F(BoardConnections, ClosesAHeadNotWholeTenSecondsAfterItsFirstByteButNotAnIdleConnection) {
  RawConnection idle(board_.port());
  ASSERT_TRUE(idle.Send(GetRequest(kList)));
  ASSERT_TRUE(idle.Read());
  RawConnection slow(board_.port());
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(slow.Send("GET / HTTP/1.1\r\nX-Slow: "));
  bool closed = false;
  while (!closed && Clock::now() - start < seconds(30)) {
    closed = slow.ClosesWithin(seconds(1)) || !slow.Send("a");
  }
  const auto elapsed = Clock::now() - start;
  EXPECT_TRUE(closed);
  EXPECT_GE(elapsed, seconds(9));
  EXPECT_LT(elapsed, seconds(25));
  ASSERT_TRUE(idle.Send(GetRequest(kList)));
  const std::optional<RawAnswer> answer = idle.Read();
  ASSERT_TRUE(answer) << "the idle connection was closed";
  EXPECT_EQ(answer->body, ListPage());
}

TEST_F(BoardConnections, AnswersANormalClientWhileThreeHundredHeadsArriveSlowly) {
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 300; ++i) {
    slow.push_back(std::make_unique<RawConnection>(board_.port()));
    ASSERT_TRUE(slow.back()->Send("GET / HTTP/1.1\r\nX-Slow: a"));
  }
  RawConnection normal(board_.port());
  ASSERT_TRUE(normal.Send(GetRequest(kList)));
  const std::optional<RawAnswer> answer = normal.Read(seconds(5));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, ListPage());
}

// Each answer is written at once: held back for the client's delayed ACK it would take about
// 40 ms, not a tenth of one. The small receive window cuts each answer into several writes.
TEST_F(BoardConnections, AnswersTenRequestsOnOneConnectionWithTheSameBytesAndNoStall) {
  RawConnection connection(board_.port(), 4096);
  std::vector<Clock::duration> times;
  std::string first;
  for (int i = 0; i < 10; ++i) {
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(connection.Send(GetRequest(kList)));
    const std::optional<RawAnswer> answer = connection.Read();
    ASSERT_TRUE(answer) << "request " << i;
    if (i > 0) times.push_back(Clock::now() - start);
    if (i == 0) first = answer->body;
    EXPECT_EQ(answer->body, first) << "request " << i;
  }
  EXPECT_TRUE(first == ListPage());
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  EXPECT_LT(times[times.size() / 2], milliseconds(20));
}

TEST_F(BoardConnections, AnswersSixtyFourKeptAliveConnectionsAtOnce) {
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (int i = 0; i < 64; ++i) {
    connections.push_back(std::make_unique<RawConnection>(board_.port()));
    ASSERT_TRUE(connections.back()->Send(GetRequest(kList)));
    ASSERT_TRUE(connections.back()->Read()) << "connection " << i;
  }
  for (const auto& connection : connections) ASSERT_TRUE(connection->Send(GetRequest(kList)));
  const Clock::time_point start = Clock::now();
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const std::optional<RawAnswer> answer = connections[i]->Read(seconds(10));
    ASSERT_TRUE(answer) << "connection " << i;
    EXPECT_EQ(answer->status, 200);
  }
  EXPECT_LT(Clock::now() - start, seconds(2));
}

// While the board is stopped nothing is accepted; the connections wait in its listen queue.
TEST_F(BoardConnections, TakesABurstOfSixtyFourConnectionsIntoItsQueue) {
  kill(board_.pid(), SIGSTOP);
  std::vector<int> sockets;
  for (int i = 0; i < 64; ++i) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(board_.port()));
    ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    sockets.push_back(socket);
  }
  // A connection the queue has no room for waits a second for its SYN to be sent again.
  int connected = 0;
  const Clock::time_point deadline = Clock::now() + milliseconds(500);
  for (const int socket : sockets) {
    pollfd writable{socket, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    int error = 0;
    socklen_t size = sizeof error;
    if (::poll(&writable, 1, static_cast<int>(std::max<long>(0, left.count()))) == 1 &&
        getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
      ++connected;
    }
  }
  kill(board_.pid(), SIGCONT);
  for (const int socket : sockets) ::close(socket);
  EXPECT_EQ(connected, 64);
}

// The board starts with the usual soft limit of 1024 open files and must raise it itself.
TEST(BoardConnectionLimit, HoldsTenThousandIdleConnectionsAndClosesTheOldestPastThem) {
  const rlim_t hard = SetOwnDescriptorLimit(1024);
  if (hard < 10'200) GTEST_SKIP() << "the hard limit on open files is only " << hard;
  const ListeningBoard board;
  SetOwnDescriptorLimit(hard);
  // Each answered once, so that each is kept alive and idle, in the order made.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 10'000; ++i) {
    idle.push_back(std::make_unique<RawConnection>(board.port()));
    ASSERT_TRUE(idle.back()->Send(GetRequest(kList)));
    ASSERT_TRUE(idle.back()->Read()) << "connection " << i;
  }
  RawConnection newest(board.port());
  EXPECT_TRUE(idle.front()->ClosesWithin(seconds(10)));
  for (RawConnection* connection : {&newest, idle[1].get(), idle[5000].get()}) {
    ASSERT_TRUE(connection->Send(GetRequest(kList)));
    const std::optional<RawAnswer> answer = connection->Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, ListPage());
  }
}

// The board at a low limit on open files: 100 of them hold 64 connections.
constexpr int kFewDescriptors = 100;
constexpr int kFewConnections = 64;
constexpr std::string_view kHalfHead = "GET / HTTP/1.1\r\nX-Slow: a";

// The send queues of the board's open connections on `port`, from /proc/net/tcp.
std::vector<long> SendQueues(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  std::vector<long> queues;
  char local[64];
  char state[8];
  char queue[32];
  while (std::getline(table, line)) {
    if (std::sscanf(line.c_str(), "%*s %63s %*s %7s %31[0-9A-Fa-f]", local, state, queue) != 3) {
      continue;
    }
    const std::string address = local;
    const bool established = std::string_view(state) == "01";
    if (established && std::stoi(address.substr(address.find(':') + 1), nullptr, 16) == port) {
      queues.push_back(std::stol(queue, nullptr, 16));
    }
  }
  return queues;
}

// Until `count` of the board's connections each have a send queue that no longer moves.
bool WaitUntilWritesAreStuck(int port, std::size_t count) {
  std::vector<long> before;
  for (int round = 0; round < 200; ++round) {
    std::this_thread::sleep_for(milliseconds(100));
    std::vector<long> now = SendQueues(port);
    std::sort(now.begin(), now.end());
    if (now.size() == count && now == before && now.front() > 0) return true;
    before = std::move(now);
  }
  return false;
}

// 320 pipelined requests for the list page, whose answers (4.9 MB) are more than a send buffer
// grows to (4 MB).
std::string ManyListRequests() {
  std::string requests;
  for (int i = 0; i < 320; ++i) requests += GetRequest(kList);
  return requests;
}

// What one hostile client sends on each of its connections, and its receive buffer (4 KB for
// one that reads nothing of its answers).
struct Hostility {
  std::string name;
  std::string bytes;
  int receiveBuffer = 0;
};

// One client holding `count` connections, each sent the same bytes, each made again as soon as
// the board closes it, for as long as this object lives.
class ConnectionFiller {
 public:
  ConnectionFiller(int port, int count, const Hostility& hostility)
      : thread_([this, port, count, hostility] { Fill(port, count, hostility); }) {
    // Past the first rush, in which a newcomer can wait over a second: every connection made,
    // and one of them seen closed by the board for another.
    const Clock::time_point deadline = Clock::now() + seconds(20);
    while ((made_ < count || ended_ == 0) && Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(10));
    }
  }
  ~ConnectionFiller() {
    stop_ = true;
    thread_.join();
  }
  ConnectionFiller(const ConnectionFiller&) = delete;
  ConnectionFiller& operator=(const ConnectionFiller&) = delete;

 private:
  void Fill(int port, int count, const Hostility& hostility) {
    std::vector<std::unique_ptr<RawConnection>> held(static_cast<std::size_t>(count));
    while (!stop_) {
      for (std::unique_ptr<RawConnection>& connection : held) {
        if (connection != nullptr) {
          if (!connection->EndsWithin(milliseconds(0))) continue;
          ++ended_;
        }
        try {
          connection = std::make_unique<RawConnection>(port, hostility.receiveBuffer);
          connection->Send(hostility.bytes);
          ++made_;
        } catch (const std::runtime_error&) {
          connection.reset();
        }
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
  }

  std::atomic<bool> stop_ = false;
  std::atomic<int> made_ = 0;
  std::atomic<int> ended_ = 0;
  std::thread thread_;
};

// More connections than the limit, each made again once closed: every newcomer is answered.
TEST(BoardConnectionLimit, AnswersEveryNormalClientWhileOneClientFillsItsConnections) {
  const Hostility hostilities[] = {
      {"half heads", std::string(kHalfHead)},
      {"nothing sent", ""},
      {"pipelined answers left unread", ManyListRequests(), 4096},
  };
  for (const Hostility& hostility : hostilities) {
    SCOPED_TRACE(hostility.name);
#ifdef __SANITIZE_ADDRESS__
    // Their first rush runs the board out of descriptors, and UBSan then finds none to check a
    // pointer with.
    if (hostility.receiveBuffer != 0) continue;
#endif
    const ListeningBoard board(kFewDescriptors);
    const ConnectionFiller filler(board.port(), kFewConnections + 36, hostility);
    int answered = 0;
    for (int i = 0; i < 50; ++i) {
      RawConnection normal(board.port());
      if (!normal.Send(GetRequest(kList))) continue;
      const std::optional<RawAnswer> answer = normal.Read(seconds(1));
      if (answer && answer->body == ListPage()) ++answered;
    }
    EXPECT_EQ(answered, 50);
  }
}

// An idle connection goes first, then the one longest in its head; a head that has arrived
// whole is answered.
TEST(BoardConnectionLimit, ClosesTheIdleConnectionFirstThenTheOldestHalfHead) {
  const ListeningBoard board(kFewDescriptors);
  std::vector<std::unique_ptr<RawConnection>> heads;
  for (int i = 1; i < kFewConnections; ++i) {
    heads.push_back(std::make_unique<RawConnection>(board.port()));
    ASSERT_TRUE(heads.back()->Send(kHalfHead));
  }
  // Answered: every connection before it has been taken in.
  RawConnection idle(board.port());
  ASSERT_TRUE(idle.Send(GetRequest(kList)));
  ASSERT_TRUE(idle.Read());
  heads.push_back(std::make_unique<RawConnection>(board.port()));
  ASSERT_TRUE(heads.back()->Send(kHalfHead));
  EXPECT_TRUE(idle.ClosesWithin(seconds(10)));
  RawConnection newest(board.port());
  ASSERT_TRUE(newest.Send(GetRequest(kList)));
  const std::optional<RawAnswer> answer = newest.Read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_TRUE(heads.front()->ClosesWithin(seconds(10)));
  for (const std::size_t i : {std::size_t{1}, heads.size() - 1}) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(heads[i]->Send(" \r\nHost: 127.0.0.1\r\n\r\n"));
    const std::optional<RawAnswer> rest = heads[i]->Read();
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->status, 404);
  }
}

// A client that reads nothing of its pipelined answers keeps its connection answering, but one
// that may be closed for a newcomer: the first such, while the others' answers stay whole.
TEST(BoardConnectionLimit, ClosesTheFirstConnectionLeavingItsAnswersUnreadForANewcomer) {
  const ListeningBoard board(kFewDescriptors);
  const std::string requests = ManyListRequests();
  std::vector<std::unique_ptr<RawConnection>> busy;
  for (int i = 0; i < kFewConnections; ++i) {
    busy.push_back(std::make_unique<RawConnection>(board.port(), 4096));
    ASSERT_TRUE(busy.back()->Send(requests));
    ASSERT_TRUE(busy.back()->Read()) << "connection " << i;
  }
  ASSERT_TRUE(WaitUntilWritesAreStuck(board.port(), busy.size()));
  RawConnection newest(board.port());
  ASSERT_TRUE(newest.Send(GetRequest(kList)));
  const std::optional<RawAnswer> answer = newest.Read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, ListPage());
  int firstAnswered = 1;
  while (busy.front()->Read()) ++firstAnswered;
  EXPECT_LT(firstAnswered, 320) << "the first was not closed";
  for (int answer = 1; answer < 320; ++answer) {
    const std::optional<RawAnswer> page = busy.back()->Read();
    ASSERT_TRUE(page) << "answer " << answer;
    EXPECT_EQ(page->body, ListPage());
  }
}

// At 40 open files the board runs out of descriptors before its limit of connections, and
// accept fails until some are free.
TEST(BoardConnectionLimit, AnswersAgainOnceDescriptorsAreFreeAfterAcceptFailed) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "UBSan needs a descriptor of its own to check a pointer, and finds none";
#endif
  const ListeningBoard board(40);
  {
    std::vector<std::unique_ptr<RawConnection>> holders;
    for (int i = 0; i < 50; ++i) holders.push_back(std::make_unique<RawConnection>(board.port()));
    RawConnection unaccepted(board.port());
    ASSERT_TRUE(unaccepted.Send(GetRequest(kList)));
    EXPECT_FALSE(unaccepted.Read(milliseconds(500)));
  }
  RawConnection later(board.port());
  ASSERT_TRUE(later.Send(GetRequest(kList)));
  const std::optional<RawAnswer> answer = later.Read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, ListPage());
}

}  // namespace
}  // namespace tovrik::test
