// The board's pages read through the viewer's own walks, as the viewer will read them.

#include "board/page_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/sample_board.h"
#include "scrape/char_refs.h"
#include "scrape/fragments.h"
#include "scrape/message_body.h"
#include "scrape/message_list.h"

namespace tovrik {
namespace {

// Copies each char to one UTF-16 unit, which is right for ASCII only.
std::u16string Widen(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// Zero-padded to a fixed width, as in "2026/12/19 10:02": 16 characters, well within the buffer.
std::u16string DateText(const PostedAt& at) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", at.year, at.month, at.day, at.hour,
                at.minute);
  return Widen(text);
}

std::vector<std::u16string> ListRows(const BoardTopic& topic) {
  std::u16string cleanTitle;
  // The page is UTF-16 text whatever the charset argument, so one charset is enough for the walks.
  // The title that the walk also returns is not compared.
  const TextLines rows = WalkMessageList(MessageListPage(topic, PageCharset::Utf8), cleanTitle);
  return {rows.begin(), rows.end()};
}

std::vector<std::u16string> BodyLines(const BoardTopic& topic, const BoardMessage& message) {
  const TextLines lines = WalkMessageBody(MessagePage(topic, message, PageCharset::Utf8));
  return {lines.begin(), lines.end()};
}

// What the list walk should give: the newest 40, newest first.
std::vector<std::u16string> ExpectedRows(const BoardTopic& topic) {
  std::vector<std::u16string> rows;
  // Goes backwards from the last message and stops at the page's limit or the first message,
  // whichever comes first. A topic of 70 gives rows 70 down to 31, a topic of 3 gives 3, 2, 1.
  for (auto message = topic.messages.rbegin();
       message != topic.messages.rend() && rows.size() < kMessagesPerListPage; ++message) {
    rows.push_back(Widen(std::to_string(message->number)) + u" " + DateText(message->postedAt) +
                   u"  >" + DecodeCharRefs(message->subject) + u"<");
  }
  return rows;
}

// What the body walk should give: the lines that are runs under its rule and long enough,
// then the end marker, which it shows too.
std::vector<std::u16string> ExpectedBody(const BoardMessage& message) {
  std::vector<std::u16string> lines;
  for (const std::u16string& line : message.bodyLines) {
    // The length is taken before the references are decoded: "&gt;" already counts as four units.
    // A line of exactly four units is dropped, and so is one with a slash anywhere.
    if (line.size() > 4 && line.find(u'/') == std::u16string::npos) {
      lines.push_back(DecodeCharRefs(line));
    }
  }
  lines.push_back(u"前のメッセージ");
  return lines;
}

// The minute is the number modulo 60, so message 2 is posted at 10:02 and message 60 at 10:00
// again. Tests built on this must not expect the times to rise past message 59.
BoardMessage Message(int32_t number, std::u16string subject, std::vector<std::u16string> body) {
  return {number,         {2026, 12, 19, 10, number % 60}, u"円キャリー太郎", 2, std::move(subject),
          std::move(body)};
}

BoardTopic TopicOf(int32_t messageCount) {
  BoardTopic topic{"usdjpy", u"ドル円", {}};
  for (int32_t number = 1; number <= messageCount; ++number) {
    topic.messages.push_back(Message(number, u"ドル円の見通し", {u"押し目買いで様子見です。"}));
  }
  return topic;
}

TEST(SampleBoardPages, EveryListPageGivesItsNewestFortyRows) {
  for (const auto& [id, topic] : SampleBoard()) {
    SCOPED_TRACE(id);
    // With at least 60 messages the page is full, so the comparison also covers the cut at 40.
    ASSERT_GE(topic.messages.size(), 60u);
    EXPECT_EQ(ListRows(topic), ExpectedRows(topic));
  }
}

TEST(SampleBoardPages, EveryMessagePageGivesItsBodyLines) {
  for (const auto& [id, topic] : SampleBoard()) {
    for (const BoardMessage& message : topic.messages) {
      SCOPED_TRACE(id + " message " + std::to_string(message.number));
      EXPECT_EQ(BodyLines(topic, message), ExpectedBody(message));
    }
  }
}

TEST(MessageListPage, FortyRowsStayWellInsideTheWalksReach) {
  // 70 messages fill the page and leave older ones, so the text that ends the list is present.
  const std::u16string page = MessageListPage(TopicOf(70), PageCharset::Utf8);
  const FragmentList fragments = CutFragments(page, ListFragmentPattern);
  int32_t anchor = -1;
  int32_t end = -1;
  for (int32_t i = 0; i < fragments.Count(); ++i) {
    // The first fragment with the date label opens the span, and the first one from there on with
    // the previous-page text closes it. An index of -1 means not found, and the assertions below
    // refuse it.
    if (anchor < 0 && fragments.FragmentText(i).find(u"日時") != std::u16string_view::npos) {
      anchor = i;
    }
    if (anchor >= 0 && fragments.FragmentText(i).find(u"前の40件") != std::u16string_view::npos) {
      end = i;
      break;
    }
  }
  ASSERT_GE(anchor, 0);
  ASSERT_GT(end, anchor);
  // For 40 rows this bound allows about 11 fragments a row. Markup added to a row counts forty
  // times here.
  EXPECT_LT(end - anchor, 450);
}

TEST(MessageListPage, ShowsEveryMessageOfASmallTopicAndTheNewestFortyOfALargeOne) {
  // The counts cover an empty topic and both sides of the page limit: 40 messages just fill the
  // page, and 41 leave one out.
  for (const int32_t count : {0, 1, 3, 40, 41, 70}) {
    SCOPED_TRACE(count);
    const BoardTopic topic = TopicOf(count);
    const std::vector<std::u16string> rows = ListRows(topic);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(std::min(count, 40)));
    EXPECT_EQ(rows, ExpectedRows(topic));
  }
}

TEST(MessageListPage, SubjectsKeepTheirReferencesAndLatinLetters) {
  BoardTopic topic = TopicOf(2);
  // This is message 2, the newer of the two, so it becomes rows[0]. The slash in "USD/JPY" is
  // kept: the slash rule applies to body lines and posters, not to subjects.
  topic.messages[1].subject = u"FOMC&amp;日銀 &lt;予想&gt;&nbsp;USD/JPY 150円";
  const std::vector<std::u16string> rows = ListRows(topic);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], u"2 2026/12/19 10:02  >FOMC&日銀 <予想> USD/JPY 150円<");
}

TEST(MessagePage, ShowsLongLinesWithoutSlashesThenTheEndMarker) {
  BoardTopic topic = TopicOf(3);
  // Three lines survive. The first has only two characters, the second and sixth hold a slash, and
  // the fourth is empty. The fifth passes by its encoded length and shows its references decoded.
  topic.messages[0].bodyLines = {u"短い",
                                 u"12/18の雇用統計待ち",
                                 u"&gt;&gt;3 同意します",
                                 u"",
                                 u"&nbsp;&nbsp;押し目",
                                 u"http://example.com/fx",
                                 u"損切りは浅めに"};
  // Message 1 has no earlier message: its marker stands without a link and still ends the body.
  EXPECT_EQ(BodyLines(topic, topic.messages[0]),
            (std::vector<std::u16string>{u">>3 同意します", u"  押し目", u"損切りは浅めに",
                                         u"前のメッセージ"}));
}

TEST(Pages, NameTheirCharsetInTheHead) {
  const BoardTopic topic = TopicOf(1);
  for (const auto& [charset, meta] :
       {std::pair{PageCharset::EucJp, u"<meta charset=\"EUC-JP\">"},
        std::pair{PageCharset::ShiftJis, u"<meta charset=\"Shift_JIS\">"},
        std::pair{PageCharset::Utf8, u"<meta charset=\"UTF-8\">"}}) {
    for (const std::u16string& page :
         {MessageListPage(topic, charset), MessagePage(topic, topic.messages[0], charset)}) {
      const std::size_t head = page.find(u"</head>");
      // A missing meta tag fails as well, since find then gives npos, the largest value.
      EXPECT_LT(page.find(meta), head);
    }
  }
}

TEST(CheckFitsLayout, RefusesTextsThatWouldBreakAWalk) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*spoil)(BoardTopic&);
  };
  // The refused texts are those the walks would mistake for structure: labels that open or close a
  // part, markup characters, empty fields, and posters or subjects that read as numbers.
  // Surrounding spaces, a sign or an exponent still make a number, as in "+1E3". In the last case
  // message 2 becomes 3, so the numbers run 1, 3, 3.
  const Case cases[] = {
      {"topic name holding 日時", [](BoardTopic& t) { t.name = u"日時順ドル円"; }},
      {"topic name holding the poster label", [](BoardTopic& t) { t.name = u"投稿者&nbsp;"; }},
      {"empty topic name", [](BoardTopic& t) { t.name.clear(); }},
      {"empty poster", [](BoardTopic& t) { t.messages[1].poster.clear(); }},
      {"numeric poster", [](BoardTopic& t) { t.messages[1].poster = u" 1234 "; }},
      {"signed numeric poster", [](BoardTopic& t) { t.messages[1].poster = u"+1E3"; }},
      {"poster with a slash", [](BoardTopic& t) { t.messages[1].poster = u"ドル/円"; }},
      {"poster with a tag", [](BoardTopic& t) { t.messages[1].poster = u"<b>太郎</b>"; }},
      {"empty subject", [](BoardTopic& t) { t.messages[1].subject.clear(); }},
      {"numeric subject", [](BoardTopic& t) { t.messages[1].subject = u"150.25"; }},
      {"subject ending the list", [](BoardTopic& t) { t.messages[1].subject = u"前の40件"; }},
      {"subject with the poster label",
       [](BoardTopic& t) { t.messages[1].subject = u"投稿者&nbsp;へ"; }},
      {"subject with >", [](BoardTopic& t) { t.messages[1].subject = u">>1 同意"; }},
      {"body line with <", [](BoardTopic& t) { t.messages[1].bodyLines = {u"150円<151円"}; }},
      {"body line ending the body",
       [](BoardTopic& t) { t.messages[1].bodyLines = {u"前のメッセージ参照"}; }},
      {"negative votes", [](BoardTopic& t) { t.messages[1].likes = -1; }},
      {"a gap in the numbers", [](BoardTopic& t) { t.messages[1].number = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardTopic topic = TopicOf(3);
    // The untouched topic has to pass first, so that the throw below can come only from the one
    // change. Each case starts from a new topic.
    EXPECT_NO_THROW(CheckFitsLayout(topic));
    c.spoil(topic);
    EXPECT_THROW(CheckFitsLayout(topic), BoardDataError);
  }
}

}  // namespace
}  // namespace tovrik
