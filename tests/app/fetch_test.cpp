/*
 * Checks how GetHtmlSource turns the outcome of an ended transfer into page text or a reason for
 * having none. FetchToTheEnd first runs the transfer on a SessionLoop, against a local server or a
 * refusing port; the window then judges the outcome. Each call starts with retval at "before" and
 * no reason, so a write to either shows.
 */
#include <gtest/gtest.h>

#include "tests/support/hostile_server.h"
#include "tests/support/local_server.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

using test::FetchToTheEnd;
using test::TestWindow;

// Answers /status/N with status N and, but for 204, a short Japanese page in Shift_JIS.
test::LocalServer StatusServer() {
  return test::LocalServer([](httplib::Server& http) {
    http.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      response.status = std::stoi(request.matches[1]);
      // A 204 has no body; one sent anyway would be read as the next answer on the connection.
      if (response.status == 204) return;
      // Sent as Shift_JIS, so the 200 case passes only if the declared charset is used on the way
      // to UTF-16.
      response.set_content(std::string("\x93\xfa\x8e\x9e", 4), "text/html; charset=Shift_JIS");
    });
    http.Get("/empty", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("", "text/html");
    });
  });
}

TEST(GetHtmlSource, TrueOnlyFor200To299AndRetvalUntouchedOtherwise) {
  const test::LocalServer server = StatusServer();
  TestWindow window(WindowSettings{server.BaseUrl(), FetchLimits{}, "ExchList.dat"});
  SessionLoop loop;
  const std::pair<int, bool> cases[] = {{200, true},  {299, true},  {300, false},
                                        {404, false}, {500, false}, {204, true}};
  for (const auto& [status, fetched] : cases) {
    std::u16string retval = u"before";
    std::optional<NoPageReason> why;
    const TransferOutcome outcome =
        FetchToTheEnd(loop, server.BaseUrl() + "/status/" + std::to_string(status), FetchLimits{});
    EXPECT_EQ(window.GetHtmlSource(outcome, retval, why), fetched) << status;
    if (fetched) {
      EXPECT_FALSE(why) << status;
    } else {
      // An assert, not an expect: the next line's std::get would throw on any other alternative.
      ASSERT_TRUE(why && std::holds_alternative<BadStatus>(*why)) << status;
      EXPECT_EQ(std::get<BadStatus>(*why).status, status);
    }
    // 200 and 299 give the decoded text, 204 replaces "before" with nothing, and 300, 404 and 500
    // leave "before" standing.
    EXPECT_EQ(retval, fetched && status != 204 ? u"日時" : fetched ? u"" : u"before") << status;
  }
  std::u16string retval = u"before";
  std::optional<NoPageReason> why;
  // A 200 with an empty body still counts as fetched and clears retval.
  EXPECT_TRUE(window.GetHtmlSource(FetchToTheEnd(loop, server.BaseUrl() + "/empty", FetchLimits{}),
                                   retval, why));
  EXPECT_EQ(retval, u"");
  EXPECT_TRUE(window.messages.isEmpty());
}

TEST(GetHtmlSource, FailedTransferRaisesAndLeavesRetval) {
  test::RefusingPort refusing;
  TestWindow window(WindowSettings{refusing.BaseUrl(), FetchLimits{}, "ExchList.dat"});
  SessionLoop loop;
  // The empty URL names no server, yet has to end as a TransferError like the refused connection,
  // not as a BadStatus.
  for (const std::string& url : {refusing.BaseUrl() + "/bbs", std::string()}) {
    std::u16string retval = u"before";
    std::optional<NoPageReason> why;
    EXPECT_FALSE(window.GetHtmlSource(FetchToTheEnd(loop, url, FetchLimits{}), retval, why)) << url;
    EXPECT_TRUE(why && std::holds_alternative<TransferError>(*why)) << url;
    EXPECT_EQ(retval, u"before");
  }
  EXPECT_TRUE(window.messages.isEmpty());
}

}  // namespace
}  // namespace tovrik
