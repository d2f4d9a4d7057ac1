// The board's message page in the window: every body line shows as its author wrote it, the
// lines the body walk would take for a number or for its end marker included.

#include <gtest/gtest.h>

#include <QStringList>
#include <string>

#include "board/pages/page_charset.h"
#include "board/pages/page_layout.h"
#include "tests/support/local_server.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

using test::ClickLine;
using test::TempFolder;

// "150.25", "1", "-0.5" and "1e3" each pass IsNum, on which the body walk stops, and "前のメッセージ" is
// its end marker. "6/1" and "ドル" have three and two code units, where the walk shows nothing
// shorter than five. The closing sentence can appear only if no line before it ended the walk.
const std::vector<std::u16string> kLines = {u"150.25",    u"押し目買いで様子見です。",
                                            u"1",         u"-0.5",
                                            u"1e3",       u"前のメッセージ",
                                            u"6/1",       u"ドル",
                                            u"円高/円安", u"最後の行です。"};

BoardTopic PriceTopic() {
  BoardTopic topic;
  topic.id = "usdjpy";
  topic.name = u"ドル円";
  topic.messages.push_back({1, {2026, 12, 20, 10, 0}, u"新人", 0, u"ドル円の見通し", kLines});
  return topic;
}

class BodyLinesTest : public testing::TestWithParam<PageCharset> {};

TEST_P(BodyLinesTest, EveryLineShowsAsWritten) {
  const BoardTopic topic = PriceTopic();
  const PageCharset charset = GetParam();
  // The handler holds topic and charset by reference, so both are declared before the board and
  // outlive it.
  const test::LocalServer board([&](httplib::Server& http) {
    http.Get("/bbs", [&](const httplib::Request& request, httplib::Response& response) {
      // Only the request for the list carries "first". The topic has a single message, so any
      // other request gets that one, whatever number it names.
      const std::u16string page = !request.has_param("first")
                                      ? MessagePage(topic, topic.messages[0], charset)
                                      : MessageListPage(topic, charset);
      response.set_content(EncodePage(page, charset),
                           "text/html; charset=" + std::string(CharsetLabel(charset)));
    });
  });
  TempFolder folder;
  auto window = test::OpenWindow(WindowSettings{
      board.BaseUrl(), FetchLimits{}, folder.Write("ExchList.dat", "1,ドル円,usdjpy\r\n")});
  ClickLine(window->list("List5"), 0);
  ClickLine(window->list("List2"), 0);

  QStringList shown;
  // Blanks around a line are left out of the comparison; its text, its order and the count of
  // lines are not.
  for (const QString& line : window->lines("List4")) shown.append(line.trimmed());
  QStringList written;
  for (const std::u16string& line : kLines) written.append(QString::fromStdU16String(line));
  written.append(QStringLiteral("前のメッセージ"));  // the page's own link to the message before
  EXPECT_EQ(shown, written);
  EXPECT_TRUE(window->messages.isEmpty());
}

// The same charset encodes the page and labels it, so each run also takes the lines through the
// window's decoding.
INSTANTIATE_TEST_SUITE_P(Charsets, BodyLinesTest,
                         testing::Values(PageCharset::EucJp, PageCharset::ShiftJis,
                                         PageCharset::Utf8));

}  // namespace
}  // namespace tovrik
