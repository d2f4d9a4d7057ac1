// Each way a topic's page can fail to arrive, met through the real window: one box, its text
// 「情報を取得できませんでした。」, an informative text with the reason and the address asked
// for, the same reason in the log, and the emptied lists left empty.
//
// A suite of its own: libcurl, once loaded, stays for the life of the process, so the row
// without it runs first (ctest gives every row a process of its own anyway).

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QStringList>
#include <functional>
#include <memory>

#include "net/board_address.h"
#include "net/curl_library.h"
#include "tests/support/full_queue.h"
#include "tests/support/hostile_server.h"
#include "tests/support/local_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_window.h"
#include "tests/support/tls_board.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;

using test::kFetchFailed;
using test::LogCapture;

FetchLimits Limits() {
  FetchLimits limits;
  limits.connectTimeout = 2s;
  limits.stallTimeout = 300ms;
  limits.totalTimeout = 10s;
  limits.maxBodyBytes = std::size_t{1} << 20;
  limits.maxRedirects = 2;
  return limits;
}

// A server that the row's board address reaches, kept for as long as the row runs.
struct Board {
  std::shared_ptr<void> server;
  std::string base;
};

template <typename Server>
Board Keep(std::shared_ptr<Server> server) {
  return {server, server->BaseUrl()};
}

Board Answering(const httplib::Server::Handler& handler) {
  return Keep(std::make_shared<test::LocalServer>(
      [&handler](httplib::Server& http) { http.Get("/bbs", handler); }));
}

Board WithStatus(int status) {
  return Answering([status](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content("<p>日時</p>", "text/html; charset=UTF-8");
  });
}

// An answer sent a byte at a time, each well within the stall limit.
Board Trickling() {
  return Keep(std::make_shared<test::HostileServer>([](test::HostilePeer& peer) {
    for (const char& byte : test::HttpReply("text/html; charset=UTF-8", std::string(200, 'x'))) {
      if (!peer.Send({&byte, 1}) || !peer.Wait(100ms)) return;
    }
  }));
}

// The connect limit well below the others: a limit of the transfer cannot be what ends it.
FetchLimits SlowConnectLimits() {
  FetchLimits limits = Limits();
  limits.connectTimeout = 500ms;
  limits.stallTimeout = 5s;
  return limits;
}

FetchLimits TrickleLimits() {
  FetchLimits limits = Limits();
  limits.stallTimeout = 1s;
  limits.totalTimeout = 1500ms;
  return limits;
}

struct FailureCase {
  const char* name;
  std::function<Board()> board;
  QStringList reasonWords;  // each is in the informative text and the log
  bool withoutLibcurl = false;
  FetchLimits limits = Limits();
};

// Whether the wait cursor was still up as each box was shown.
class BoxWindow : public test::TestWindow {
 public:
  using TestWindow::TestWindow;

  QList<bool> waitCursorAtBox;

 protected:
  void ShowStopMessage(const QString& text, const QString& informative) override {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    waitCursorAtBox.append(cursor != nullptr && cursor->shape() == Qt::WaitCursor);
    TestWindow::ShowStopMessage(text, informative);
  }
};

void PrintTo(const FailureCase& failureCase, std::ostream* out) { *out << failureCase.name; }

class FailureBoxTest : public testing::TestWithParam<FailureCase> {
 protected:
  void TearDown() override { LoadCurlFrom("libcurl.so.4"); }

  test::TempFolder folder_;
};

TEST_P(FailureBoxTest, OneBoxNamesTheReasonAndTheAddress) {
  if (GetParam().withoutLibcurl) {
    ASSERT_EQ(dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD), nullptr)
        << "libcurl is loaded in this process already: run this row in a process of its own";
    LoadCurlFrom("libcurl-tovrik-none.so.4");
  }
  const Board board = GetParam().board();
  BoxWindow window(WindowSettings{board.base, GetParam().limits,
                                  folder_.Write("ExchList.dat", "1,ユーロ円,eurjpy\r\n")});
  window.LoadExchList();
  window.show();
  const LogCapture log;
  test::ClickLine(window.list("List5"), 0);

  ASSERT_EQ(window.messages, QStringList{kFetchFailed});
  ASSERT_EQ(window.details.size(), 1);
  EXPECT_EQ(window.waitCursorAtBox, QList<bool>{false});
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  const QString& detail = window.details[0];
  const QString url = QString::fromStdString(MessageListUrl(board.base, u"eurjpy"));
  EXPECT_TRUE(detail.endsWith(QStringLiteral("\nアドレス: ") + url)) << detail.toStdString();
  ASSERT_EQ(LogCapture::Lines().size(), 1);
  EXPECT_TRUE(LogCapture::Lines()[0].contains(url)) << LogCapture::Lines()[0].toStdString();
  for (const QString& words : GetParam().reasonWords) {
    EXPECT_TRUE(detail.contains(words)) << detail.toStdString();
  }
  EXPECT_TRUE(window.lines("List2").isEmpty());
  EXPECT_TRUE(window.lines("List4").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FailureBoxTest,
    testing::Values(
        FailureCase{"MissingLibcurl",
                    [] { return Keep(std::make_shared<test::RefusingPort>()); },
                    {QStringLiteral("XMLHTTP オブジェクトを作成できませんでした。"),
                     QStringLiteral("libcurl-tovrik-none.so.4 could not be loaded")},
                    true},
        FailureCase{"Refused",
                    [] { return Keep(std::make_shared<test::RefusingPort>()); },
                    {QStringLiteral("掲示板に接続できませんでした。"),
                     QStringLiteral("Connection refused")}},
        FailureCase{"NotFound",
                    [] { return WithStatus(404); },
                    {QStringLiteral("掲示板が HTTP ステータス 404 を返しました。")}},
        FailureCase{"ServerError",
                    [] { return WithStatus(500); },
                    {QStringLiteral("掲示板が HTTP ステータス 500 を返しました。")}},
        FailureCase{
            "SilentPastTheStallLimit",
            [] { return Keep(std::make_shared<test::HostileServer>(test::SendThenHold(""))); },
            {QStringLiteral("掲示板から 0.3 秒間、応答がありませんでした。")}},
        FailureCase{"Oversized",
                    [] {
                      return Answering([](const httplib::Request&, httplib::Response& response) {
                        // Not text/*, or cpp-httplib would compress it.
                        response.set_content(std::string((std::size_t{1} << 20) + 1, 'x'),
                                             "application/octet-stream");
                      });
                    },
                    {QStringLiteral("ページが 1 MB を超えています。")}},
        FailureCase{"TooManyRedirects",
                    [] {
                      return Answering(
                          [](const httplib::Request& request, httplib::Response& response) {
                            response.set_redirect(request.target);
                          });
                    },
                    {QStringLiteral("リダイレクトが 2 回を超えました。")}},
        FailureCase{"ConnectTimedOut",
                    [] { return Keep(std::make_shared<test::FullQueue>()); },
                    {QStringLiteral("掲示板に接続できませんでした。"), QStringLiteral("timed out")},
                    false,
                    SlowConnectLimits()},
        FailureCase{"TrickledPastTheTotalLimit",
                    Trickling,
                    {QStringLiteral("ページの受信が 1.5 秒以内に終わりませんでした。")},
                    false,
                    TrickleLimits()},
        FailureCase{"UntrustedCertificate",
                    [] { return Keep(std::make_shared<test::TlsBoard>()); },
                    {QStringLiteral("掲示板の証明書を確認できませんでした。"),
                     QStringLiteral("certificate")}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrik
