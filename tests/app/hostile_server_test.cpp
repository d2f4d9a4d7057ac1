// Servers that misbehave on purpose, met through the real window: each choice ends within the
// (shortened) time-outs with at most the one message box, the lists hold what the rules give,
// and good choices afterwards still work. While a page is on its way the window answers: End,
// the close box and a newer choice need no time-out to end the wait.

#include "tests/support/hostile_server.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <QCursor>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <random>

#include "tests/support/local_server.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;
using test::ClickLine;
using test::PressOnLine;
using test::TempFolder;
using test::TestWindow;

using test::kFetchFailed;
const std::string kTopics = "1,良い,good\r\n2,悪い,bad\r\n";
constexpr int kGoodTopicLine = 0;
constexpr int kBadTopicLine = 1;
constexpr int kGoodRow = 0;
constexpr int kBadRow = 1;
constexpr const char* kHtml = "text/html; charset=UTF-8";

// How long a hostile server holds on before it gives up itself: far beyond the window's
// shortened time-outs, so a window that outlasts it has ignored them.
constexpr auto kPatience = 20s;

// The good topic's list: message 7 with a good body, and message 666 whose page is hostile.
const std::string kGoodList =
    "<table><tr><th>日時</th></tr>"
    "<tr><td>7</td><td>12/19 10:15</td><td>a</td><td>b</td><td>c</td><td>d</td><td>e</td>"
    "<td>良い件名</td></tr>"
    "<tr><td>666</td><td>12/20 11:00</td><td>a</td><td>b</td><td>c</td><td>d</td><td>e</td>"
    "<td>罠</td></tr>"
    "<tr><td><a>前の40件</a></td></tr></table>";
const QStringList kGoodRows = {"7 12/19 10:15  >良い件名<", "666 12/20 11:00  >罠<"};
const std::string kGoodMessage =
    "<p>投稿者&nbsp;</p><p>1</p><p>2</p><p>3</p><p>4</p><p>5</p>"
    "<p>良い本文の一行目</p><p>前のメッセージ</p>";
const QStringList kGoodBody = {"良い本文の一行目", "前のメッセージ"};

bool AsksForBadTopic(std::string_view target) {
  return target.find("&tid=bad&") != std::string_view::npos;
}
bool AsksForBadMessage(std::string_view target) { return target.ends_with("&mid=666"); }

// The good topic's pages, by request target; empty for anything else.
std::string GoodPage(std::string_view target) {
  if (target.find("&tid=good&") == std::string_view::npos) return {};
  if (target.find("&type=") != std::string_view::npos) return kGoodList;
  if (target.ends_with("&mid=7")) return kGoodMessage;
  return {};
}

FetchLimits ShortLimits() {
  FetchLimits limits;
  limits.connectTimeout = 500ms;
  limits.stallTimeout = 300ms;
  limits.totalTimeout = 2s;
  return limits;
}

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// A board on cpp-httplib: the good topic's pages, and `hostile` for the bad topic's list and
// for message 666.
std::unique_ptr<test::LocalServer> HostileBoard(Handler hostile) {
  return std::make_unique<test::LocalServer>([hostile](httplib::Server& http) {
    http.Get("/bbs", [hostile](const httplib::Request& request, httplib::Response& response) {
      if (AsksForBadTopic(request.target) || AsksForBadMessage(request.target)) {
        hostile(request, response);
        return;
      }
      const std::string page = GoodPage(request.target);
      if (page.empty()) {
        response.status = 404;
        return;
      }
      response.set_content(page, kHtml);
    });
  });
}

Handler Serve(std::string page, std::string contentType = kHtml) {
  return [page = std::move(page), contentType = std::move(contentType)](
             const httplib::Request&, httplib::Response& response) {
    response.set_content(page, contentType);
  };
}

class HostileServerTest : public testing::Test {
 protected:
  std::unique_ptr<TestWindow> Open(const std::string& base, FetchLimits limits = ShortLimits()) {
    return test::OpenWindow(WindowSettings{base, limits, folder_.Write("ExchList.dat", kTopics)});
  }

  // The good topic's rows and its first row's body, with no further message box.
  static void ExpectGoodChoicesWork(TestWindow& window) {
    const QStringList messagesBefore = window.messages;
    ClickLine(window.list("List5"), kGoodTopicLine);
    EXPECT_EQ(window.lines("List2"), kGoodRows);
    ClickLine(window.list("List2"), kGoodRow);
    EXPECT_EQ(window.lines("List4"), kGoodBody);
    EXPECT_EQ(window.messages, messagesBefore);
  }

  // Chooses the bad topic: `List2` holds `rows`, `List4` stays empty, and `messages` are all the
  // window has shown.
  static void ExpectBadTopicGives(TestWindow& window, const QStringList& rows,
                                  const QStringList& messages) {
    ClickLine(window.list("List5"), kBadTopicLine);
    EXPECT_EQ(window.lines("List2"), rows);
    EXPECT_TRUE(window.lines("List4").isEmpty());
    EXPECT_EQ(window.messages, messages);
  }

  // Chooses the good topic, then message 666: its body is `body`, `List2` keeps its rows, and
  // `messages` are all the window has shown.
  static void ExpectBadMessageGives(TestWindow& window, const QStringList& body,
                                    const QStringList& messages) {
    ClickLine(window.list("List5"), kGoodTopicLine);
    ClickLine(window.list("List2"), kBadRow);
    EXPECT_EQ(window.lines("List4"), body);
    EXPECT_EQ(window.lines("List2"), kGoodRows);
    EXPECT_EQ(window.messages, messages);
  }

  TempFolder folder_;
};

// What a raw peer does with the bad topic's request; true when the window was still waiting
// when the peer gave up.
struct RawCase {
  const char* name;
  std::function<bool(test::HostilePeer&)> misbehave;
};

void PrintTo(const RawCase& rawCase, std::ostream* out) { *out << rawCase.name; }

class RawHostileServerTest : public HostileServerTest,
                             public testing::WithParamInterface<RawCase> {};

TEST_P(RawHostileServerTest, BadTopicFailsWithOneMessageAndTheWindowAnswers) {
  std::atomic<bool> windowOutlastedServer = false;
  test::HostileServer server([&](test::HostilePeer& peer) {
    if (!AsksForBadTopic(peer.target())) {
      peer.Send(test::HttpReply(kHtml, GoodPage(peer.target())));
      return;
    }
    if (GetParam().misbehave(peer)) windowOutlastedServer = true;
  });
  auto window = Open(server.BaseUrl());
  ExpectBadTopicGives(*window, {}, {kFetchFailed});
  EXPECT_FALSE(windowOutlastedServer) << "the window ignored its time-outs";
  ExpectGoodChoicesWork(*window);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, RawHostileServerTest,
    testing::Values(
        RawCase{"AcceptsAndNeverAnswers",
                [](test::HostilePeer& peer) { return peer.Wait(kPatience); }},
        RawCase{"OneByteASecond",
                [](test::HostilePeer& peer) {
                  const std::string reply = test::HttpReply(kHtml, "<p>日時</p><p>1</p>");
                  for (const char& byte : reply) {
                    if (!peer.Send({&byte, 1}) || !peer.Wait(1s)) return false;
                  }
                  return true;
                }},
        // Lively enough for the stall time-out: only the limit on the whole transfer ends it.
        RawCase{"EndlessTrickle",
                [](test::HostilePeer& peer) {
                  if (!peer.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"))
                    return false;
                  for (std::chrono::milliseconds left = kPatience; left > 0ms; left -= 100ms) {
                    if (!peer.Send("x") || !peer.Wait(100ms)) return false;
                  }
                  return true;
                }},
        RawCase{"HeadersThenStall",
                [](test::HostilePeer& peer) {
                  peer.Send(
                      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n"
                      "Content-Length: 1000\r\n\r\n");
                  return peer.Wait(kPatience);
                }},
        // Rows that arrived before the reset must not show.
        RawCase{"ResetInTheMiddleOfTheBody",
                [](test::HostilePeer& peer) {
                  const std::string reply = test::HttpReply(kHtml, kGoodList + kGoodList);
                  peer.Send(reply.substr(0, reply.size() - kGoodList.size()));
                  peer.Wait(100ms);
                  peer.Reset();
                  return false;
                }}),
    [](const testing::TestParamInfo<RawCase>& info) { return std::string(info.param.name); });

// 100 MB of list rows, with its length declared and without, never reach the walk.
TEST_F(HostileServerTest, HundredMegabyteBodyFailsAtTheBodyLimit) {
  constexpr size_t kHundredMegabytes = size_t{100} << 20;
  std::string block = "<p>日時</p>";
  while (block.size() < (64 << 10)) block += "<p>1</p>";
  for (const bool declared : {true, false}) {
    auto board = HostileBoard([&](const httplib::Request&, httplib::Response& response) {
      // Not text/*, or cpp-httplib would compress it.
      const char* type = "application/octet-stream";
      if (declared) {
        response.set_content_provider(
            kHundredMegabytes, type, [&](size_t, size_t length, httplib::DataSink& sink) {
              return sink.write(block.data(), std::min(length, block.size()));
            });
        return;
      }
      response.set_chunked_content_provider(type, [&](size_t offset, httplib::DataSink& sink) {
        if (offset >= kHundredMegabytes) {
          sink.done();
          return true;
        }
        return sink.write(block.data(), block.size());
      });
    });
    auto window = Open(board->BaseUrl());
    ExpectBadTopicGives(*window, {}, {kFetchFailed});
    ExpectGoodChoicesWork(*window);
  }
}

// Bytes with neither "<" nor ">" give no fragment in any charset that keeps ASCII, whatever
// the page claims: both walks find nothing, and nothing fails.
TEST_F(HostileServerTest, RandomBytesUnderALyingCharsetGiveEmptyLists) {
  std::mt19937 random(20241219);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string noise;
  while (noise.size() < (256 << 10)) {
    const char c = static_cast<char>(byte(random));
    if (c != '<' && c != '>') noise += c;
  }
  for (const char* charset : {"UTF-8", "Shift_JIS", "EUC-JP", "ISO-2022-JP", "UTF-16", "bogus"}) {
    SCOPED_TRACE(charset);
    auto board = HostileBoard(Serve(noise, std::string("text/html; charset=") + charset));
    // The walks are under test, not the time-outs: a busy machine may hold a page back for
    // longer than the shortened limits allow.
    auto window = Open(board->BaseUrl(), FetchLimits{});
    ExpectBadTopicGives(*window, {}, {});
    ExpectBadMessageGives(*window, {}, {});
    ExpectGoodChoicesWork(*window);
  }
}

TEST_F(HostileServerTest, FiveMegabytesWithoutALessThanSignGiveEmptyLists) {
  std::string page;
  while (page.size() < (5 << 20)) page += ">日時>1>投稿者&nbsp;>12345>前の40件>前のメッセージ\r\n";
  auto board = HostileBoard(Serve(page));
  // As above: the room a busy machine needs.
  auto window = Open(board->BaseUrl(), FetchLimits{});
  ExpectBadTopicGives(*window, {}, {});
  ExpectBadMessageGives(*window, {}, {});
  ExpectGoodChoicesWork(*window);
}

// The anchor and the 449 fragments after it are examined: numbers 1 to 449 give rows, each
// with the next number as its date and the seventh after it as its subject.
TEST_F(HostileServerTest, TenThousandNumbersGiveTheRowsOfTheScanBound) {
  std::string page = "<p>日時</p>";
  for (int number = 1; number <= 10'000; ++number) page += "<p>" + std::to_string(number) + "</p>";
  QStringList rows;
  for (int number = 1; number <= 449; ++number) {
    rows.append(QStringLiteral("%1 %2  >%3<").arg(number).arg(number + 1).arg(number + 7));
  }
  auto board = HostileBoard(Serve(page));
  auto window = Open(board->BaseUrl());
  ExpectBadTopicGives(*window, rows, {});
  ExpectGoodChoicesWork(*window);
}

// The first fragment is the anchor; the sixth to the eightieth after it are the body.
TEST_F(HostileServerTest, PosterMarkerInEveryFragmentGivesTheBodyWindow) {
  std::string page;
  for (int i = 0; i < 10'000; ++i) page += "<p>投稿者&nbsp;" + std::to_string(i) + "</p>";
  QStringList body;
  for (int i = 6; i <= 80; ++i) body.append(QStringLiteral("投稿者 %1").arg(i));
  auto board = HostileBoard(Serve(page));
  auto window = Open(board->BaseUrl());
  ExpectBadMessageGives(*window, body, {});
  ExpectGoodChoicesWork(*window);
}

TEST_F(HostileServerTest, RedirectLoopFailsWithOneMessage) {
  auto board = HostileBoard([](const httplib::Request& request, httplib::Response& response) {
    response.set_redirect(request.target);
  });
  auto window = Open(board->BaseUrl());
  ExpectBadTopicGives(*window, {}, {kFetchFailed});
  ExpectGoodChoicesWork(*window);
}

// A gzip stream of `inflated` spaces, made a block at a time as the client reads it, so the
// client's limit and not the server's patience decides where it ends.
class GzipOfSpaces {
 public:
  explicit GzipOfSpaces(size_t inflated) : left_(inflated) {
    if (deflateInit2(&stream_, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("zlib: deflateInit2 failed");
    }
  }
  ~GzipOfSpaces() { deflateEnd(&stream_); }
  GzipOfSpaces(const GzipOfSpaces&) = delete;
  GzipOfSpaces& operator=(const GzipOfSpaces&) = delete;

  // The next compressed bytes; empty once the stream has ended.
  std::string Next() {
    if (ended_) return {};
    static const std::string spaces(1 << 20, ' ');
    const size_t block = std::min(left_, spaces.size());
    left_ -= block;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(spaces.data()));
    stream_.avail_in = static_cast<uInt>(block);
    std::string out(deflateBound(&stream_, block) + 64, '\0');
    stream_.next_out = reinterpret_cast<Bytef*>(out.data());
    stream_.avail_out = static_cast<uInt>(out.size());
    ended_ = left_ == 0;
    deflate(&stream_, ended_ ? Z_FINISH : Z_SYNC_FLUSH);
    out.resize(out.size() - stream_.avail_out);
    return out;
  }

 private:
  z_stream stream_{};
  size_t left_;
  bool ended_ = false;
};

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A gigabyte of spaces in about a megabyte of gzip: the body limit counts what it inflates to.
TEST_F(HostileServerTest, GzipThatInflatesPastTheBodyLimitFailsWithOneMessage) {
  std::atomic<bool> askedForGzip = false;
  std::atomic<size_t> sentBytes = 0;
  auto board = HostileBoard([&](const httplib::Request& request, httplib::Response& response) {
    askedForGzip = request.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
    auto gzip = std::make_shared<GzipOfSpaces>(size_t{1} << 30);
    response.set_header("Content-Encoding", "gzip");
    // Not text/*, or cpp-httplib would compress it once more.
    response.set_chunked_content_provider("application/octet-stream",
                                          [gzip, &sentBytes](size_t, httplib::DataSink& sink) {
                                            const std::string bytes = gzip->Next();
                                            if (bytes.empty()) {
                                              sink.done();
                                              return true;
                                            }
                                            sentBytes += bytes.size();
                                            return sink.write(bytes.data(), bytes.size());
                                          });
  });
  // Time enough for the whole gigabyte, so only the body limit can end the transfer early.
  FetchLimits limits = ShortLimits();
  limits.totalTimeout = 60s;
  const long peakBefore = PeakResidentKiB();
  auto window = Open(board->BaseUrl(), limits);
  ExpectBadTopicGives(*window, {}, {kFetchFailed});
  EXPECT_TRUE(askedForGzip);
  EXPECT_LT(sentBytes, size_t{4} << 20);
  // The 32 MiB body and its growth (more under AddressSanitizer), not the gigabyte.
  EXPECT_LT(PeakResidentKiB() - peakBefore, 512 << 10);
  ExpectGoodChoicesWork(*window);
}

// A board whose bad topic accepts the request and never answers, and tells when the window has
// its request and when the window has let the connection go.
class HangingBadTopic {
 public:
  HangingBadTopic()
      : server_([this](test::HostilePeer& peer) {
          if (!AsksForBadTopic(peer.target())) {
            peer.Send(test::HttpReply(kHtml, GoodPage(peer.target())));
            return;
          }
          held_ = true;
          if (!peer.Wait(kPatience)) let_go_ = true;
        }) {}

  std::string BaseUrl() const { return server_.BaseUrl(); }
  bool WaitUntilHeld() const {
    return QTest::qWaitFor([this] { return held_.load(); }, 20'000);
  }
  bool WaitUntilLetGo() const {
    return QTest::qWaitFor([this] { return let_go_.load(); }, 20'000);
  }
  bool letGo() const { return let_go_; }

 private:
  std::atomic<bool> held_ = false;
  std::atomic<bool> let_go_ = false;
  test::HostileServer server_;  // last: it stops before the flags go
};

// With the default limits: only the window's answer to the user can end the wait this soon.
TEST_F(HostileServerTest, EndAndTheCloseBoxEndWhileThePageIsOnItsWay) {
  for (const bool closeBox : {false, true}) {
    SCOPED_TRACE(closeBox ? "close box" : "End");
    HangingBadTopic board;
    auto window = Open(board.BaseUrl(), FetchLimits{});
    PressOnLine(window->list("List5"), kBadTopicLine);
    ASSERT_TRUE(board.WaitUntilHeld());
    ASSERT_TRUE(window->fetching());
    if (closeBox) {
      window->close();
    } else {
      QTest::mouseClick(window->button(), Qt::LeftButton);
    }
    EXPECT_EQ(window->ends, 1);
    EXPECT_FALSE(board.letGo()) << "the server should still hold the connection";
    window.reset();  // what ending the program does to the window and its transfer
    EXPECT_TRUE(board.WaitUntilLetGo());
  }
}

TEST_F(HostileServerTest, ANewerChoiceDropsTheHangingOneWithoutAMessage) {
  HangingBadTopic board;
  auto window = Open(board.BaseUrl(), FetchLimits{});
  PressOnLine(window->list("List5"), kBadTopicLine);
  ASSERT_TRUE(board.WaitUntilHeld());
  // The server answers one connection at a time: the good page comes only once the hanging
  // connection is closed.
  ClickLine(window->list("List5"), kGoodTopicLine);
  EXPECT_EQ(window->lines("List2"), kGoodRows);
  EXPECT_EQ(window->curTid(), u"good");
  EXPECT_TRUE(board.letGo());
  EXPECT_TRUE(window->messages.isEmpty());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(HostileServerTest, TheEventLoopRunsWithTheWaitCursorUpWhileThePageIsOnItsWay) {
  HangingBadTopic board;
  auto window = Open(board.BaseUrl(), FetchLimits{});
  bool fired = false;
  bool waitCursor = false;
  QTimer::singleShot(0, [&] {
    fired = true;
    const QCursor* cursor = QGuiApplication::overrideCursor();
    waitCursor = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
  });
  PressOnLine(window->list("List5"), kBadTopicLine);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired; }, 20'000));
  EXPECT_TRUE(waitCursor);
  EXPECT_TRUE(window->fetching());
  EXPECT_TRUE(board.WaitUntilHeld());
}

}  // namespace
}  // namespace tovrik
