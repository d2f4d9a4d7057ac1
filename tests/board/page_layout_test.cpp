// The board's pages read through the viewer's own walks, as the viewer will read them.

#include "board/pages/page_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/pages/sample_board.h"
#include "scrape/char_refs.h"
#include "scrape/fragments.h"
#include "scrape/message_body.h"
#include "scrape/message_list.h"
#include "text/page_decoding.h"

namespace tovrik {
namespace {

// Turns each char into one UTF-16 unit, which is right for ASCII alone; a multi-byte UTF-8
// character would fall apart into several units.
std::u16string Widen(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// Pads with zeros to a fixed width, as the list shows it: {2026, 12, 19, 10, 2} gives "2026/12/19
// 10:02".
std::u16string DateText(const PostedAt& at) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", at.year, at.month, at.day, at.hour,
                at.minute);
  return Widen(text);
}

// Builds a list page and reads it back through the walk. `first` counts from the newest message,
// so 1 is the newest page and 41 the one after it. The title the walk also hands out is not looked
// at.
std::vector<std::u16string> ListRows(const BoardTopic& topic, int32_t first = 1) {
  std::u16string cleanTitle;
  const TextLines rows =
      WalkMessageList(MessageListPage(topic, PageCharset::Utf8, first), cleanTitle);
  return {rows.begin(), rows.end()};
}

// The walk's lines, each without the one blank that the board may put after a line the walk
// would skip or stop at.
std::vector<std::u16string> BodyLines(const BoardTopic& topic, const BoardMessage& message) {
  const TextLines walked = WalkMessageBody(MessagePage(topic, message, PageCharset::Utf8));
  std::vector<std::u16string> lines(walked.begin(), walked.end());
  for (std::size_t i = 0; i < lines.size() && i < message.bodyLines.size(); ++i) {
    // The blank is taken off only where the rest equals the author's line exactly; any other
    // difference stays and fails the comparison. Lines past the body, such as the end marker, are
    // left alone.
    if (lines[i] == DecodeCharRefs(message.bodyLines[i]) + u" ") lines[i].pop_back();
  }
  return lines;
}

// What the list walk should give: the newest 40 (or all), newest first.
std::vector<std::u16string> ExpectedRows(const BoardTopic& topic,
                                         std::size_t most = kMessagesPerListPage) {
  // Relies on the messages being stored oldest first. Message 2 gives "2 2026/12/19 10:02
  // >subject<", with two blanks before the ">", and references in the subject are decoded as the
  // walk decodes them.
  std::vector<std::u16string> rows;
  for (auto message = topic.messages.rbegin();
       message != topic.messages.rend() && rows.size() < most; ++message) {
    rows.push_back(Widen(std::to_string(message->number)) + u" " + DateText(message->postedAt) +
                   u"  >" + DecodeCharRefs(message->subject) + u"<");
  }
  return rows;
}

// What the body walk should give: every line as its author wrote it, then the end marker.
std::vector<std::u16string> ExpectedBody(const BoardMessage& message) {
  // The page carries references such as "&lt;", while the walk gives the character itself, so the
  // lines are decoded before comparing.
  std::vector<std::u16string> lines;
  for (const std::u16string& line : message.bodyLines) lines.push_back(DecodeCharRefs(line));
  lines.push_back(u"前のメッセージ");
  return lines;
}

// The minute is the number modulo 60, which keeps the time valid for any count. Message 60 is thus
// dated 10:00, before message 59 at 10:59, so a list sorted by time instead of number would not
// match ExpectedRows.
BoardMessage Message(int32_t number, std::u16string subject, std::vector<std::u16string> body) {
  return {number,         {2026, 12, 19, 10, number % 60}, u"円キャリー太郎", 2, std::move(subject),
          std::move(body)};
}

// Numbers run from 1 without gaps, as CheckFitsLayout demands, so messages[i] has number i + 1. A
// count of 0 gives a topic without messages.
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
    // More than 40 messages are needed for the cut to the newest forty to be tested at all.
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
  // With 70 messages the page is full, so the distance measured below is that of forty rows.
  const std::u16string page = MessageListPage(TopicOf(70), PageCharset::Utf8);
  const FragmentList fragments = CutFragments(page, ListFragmentPattern);
  int32_t anchor = -1;
  int32_t end = -1;
  for (int32_t i = 0; i < fragments.Count(); ++i) {
    if (anchor < 0 && fragments.FragmentText(i).find(u"日時") != std::u16string_view::npos) {
      anchor = i;
    }
    // Not an else branch: the anchor's own fragment is searched too. Should both texts share one
    // fragment, end equals anchor and ASSERT_GT below fails.
    if (anchor >= 0 && fragments.FragmentText(i).find(u"前の40件") != std::u16string_view::npos) {
      end = i;
      break;
    }
  }
  ASSERT_GE(anchor, 0);
  ASSERT_GT(end, anchor);
  // The whole stretch from the date heading to the end text has to stay below 450 fragments, which
  // leaves roughly 11 for each of the forty rows. Extra markup in a row counts forty times.
  EXPECT_LT(end - anchor, 450);
}

TEST(MessageListPage, ShowsEveryMessageOfASmallTopicAndTheNewestFortyOfALargeOne) {
  // The counts sit around the page size: no message, a few, one short of overflowing (40), the
  // first to leave a message out (41), and well beyond.
  for (const int32_t count : {0, 1, 3, 40, 41, 70}) {
    SCOPED_TRACE(count);
    const BoardTopic topic = TopicOf(count);
    const std::vector<std::u16string> rows = ListRows(topic);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(std::min(count, 40)));
    EXPECT_EQ(rows, ExpectedRows(topic));
  }
}

TEST(MessageListPage, OlderPagesGiveEveryMessageOnceAndLinkOnlyWhereThereAreOlderOnes) {
  for (const int32_t count : {0, 1, 40, 41, 80, 81, 130}) {
    SCOPED_TRACE(count);
    const BoardTopic topic = TopicOf(count);
    const int32_t pages = ListPageCount(topic);
    // Rounds up to whole pages: 80 messages give 2, 81 give 3. An empty topic still has one page.
    EXPECT_EQ(pages, std::max(1, (count + 39) / 40));
    std::vector<std::u16string> rows;
    for (int32_t k = 0; k < pages; ++k) {
      // Page starts are 1, 41, 81 and so on. With 41 messages the first page gives 41 down to 2
      // and the second gives message 1.
      const int32_t first = 1 + 40 * k;
      const std::vector<std::u16string> page = ListRows(topic, first);
      rows.insert(rows.end(), page.begin(), page.end());
      const std::u16string text = MessageListPage(topic, PageCharset::Utf8, first);
      // The surrounding ">" and "<" pin the text down as the full content of an element.
      const std::size_t marker = text.find(u">前の40件<");
      ASSERT_NE(marker, std::u16string::npos);
      // Searching backwards from the ">" finds the "<" that opens the tag right before the text,
      // so `tag` starts with that tag whether or not it is a link.
      const std::u16string tag = text.substr(text.rfind(u'<', marker));
      if (k + 1 < pages) {
        // The link leads to the start of the next older page: from 1 to 41, from 41 to 81.
        // Ampersands are written as &amp; because the address stands in an attribute.
        const std::u16string next = Widen(std::to_string(first + 40));
        EXPECT_TRUE(
            tag.starts_with(u"<a href=\"/bbs?.mm=FNNS&amp;action=m&amp;board=1061457&amp;"
                            u"tid=usdjpy&amp;sid=1061457&amp;mid=1&amp;type=date&amp;"
                            u"first=" +
                            next + u"\">前の40件</a>"));
      } else {
        // The oldest page still shows the text, but not as a link, as no older messages are left.
        EXPECT_FALSE(tag.starts_with(u"<a"));
      }
    }
    // The pages joined in order must equal all messages, newest first, so a gap or a repeat at a
    // page border fails here.
    EXPECT_EQ(rows, ExpectedRows(topic, topic.messages.size()));
  }
}

TEST(MessageListPage, SubjectsKeepTheirReferencesAndLatinLetters) {
  BoardTopic topic = TopicOf(2);
  // messages[1] is number 2, the newest of the two, and so comes out as rows[0]. The escaped angle
  // brackets must reach the reader as characters and not end the subject early.
  topic.messages[1].subject = u"FOMC&amp;日銀 &lt;予想&gt;&nbsp;USD/JPY 150円";
  const std::vector<std::u16string> rows = ListRows(topic);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], u"2 2026/12/19 10:02  >FOMC&日銀 <予想> USD/JPY 150円<");
}

TEST(MessagePage, ShowsEveryBodyLineAsWrittenAndWalksOnPastIt) {
  // Numbers in several spellings, very short texts, lone references, a slash and a line that
  // begins like the end marker: texts a walk could take for something other than body text.
  const std::u16string lines[] = {
      u"150.25",
      u"1",
      u" 1234 ",
      u"1E3",
      u"-0.5",
      u"1E999",
      u"短い",
      u"abcd",
      u"abcde",
      u"&lt;",
      u"&gt;&gt;3",
      u"12/18の雇用統計待ち",
      u"http://example.com/fx",
      u"/",
      u"前のメッセージ参照",
      u"&nbsp;&nbsp;押し目",
  };
  for (const std::u16string& line : lines) {
    // Cuts each UTF-16 unit down to a char, so Japanese lines are garbled in the trace; it is a
    // label for failures and takes no part in the comparison.
    SCOPED_TRACE(std::string(line.begin(), line.end()));
    BoardTopic topic = TopicOf(3);
    // The plain second line shows that the walk went on after the odd one.
    topic.messages[1].bodyLines = {line, u"押し目買いで様子見です。"};
    ASSERT_NO_THROW(CheckFitsLayout(topic));
    EXPECT_EQ(BodyLines(topic, topic.messages[1]), ExpectedBody(topic.messages[1]));
  }
}

TEST(MessagePage, ShowsTheLongestMessageWholeAndRefusesALongerOne) {
  BoardTopic topic = TopicOf(3);
  topic.messages[0].bodyLines.clear();
  // The lines are "1", "2" and so on, bare numbers, so the longest message is tested with lines
  // that need special care in the walk.
  for (std::size_t i = 1; i <= kMostBodyLines; ++i) {
    topic.messages[0].bodyLines.push_back(Widen(std::to_string(i)));
  }
  ASSERT_NO_THROW(CheckFitsLayout(topic));
  std::vector<std::u16string> expected = ExpectedBody(topic.messages[0]);
  expected.pop_back();  // the walk's window ends on the last line, before the end marker
  EXPECT_EQ(BodyLines(topic, topic.messages[0]), expected);
  // One line over the limit must be refused by CheckFitsLayout, because the walk's window already
  // ends on the last allowed line and this one would be lost.
  topic.messages[0].bodyLines.push_back(u"一行多い");
  EXPECT_THROW(CheckFitsLayout(topic), BoardDataError);
}

TEST(MessagePage, KeepsEveryCharacterInEveryCharset) {
  BoardTopic topic = TopicOf(1);
  // A variation selector, a zero-width space, a direction mark: none in EUC-JP or Shift_JIS,
  // and Unicode calls them ignorable; a wave dash and a minus that Shift_JIS maps elsewhere.
  const std::u16string line = u"いいね\u2764\uFE0F \u200B\u202Cです〜−𠮷";
  topic.messages[0].bodyLines = {line};
  for (const PageCharset charset : {PageCharset::EucJp, PageCharset::ShiftJis, PageCharset::Utf8}) {
    SCOPED_TRACE(std::string(CharsetLabel(charset)));
    // The full way to a reader: page text to bytes, then back by the charset label. The same
    // charset must go to the page, the encoder and the label, or the bytes would be decoded as
    // something else.
    const std::u16string page =
        DecodePage(EncodePage(MessagePage(topic, topic.messages[0], charset), charset),
                   "text/html; charset=" + std::string(CharsetLabel(charset)));
    // Uses the walk directly and not BodyLines, so even an added blank would show up as a
    // difference.
    const TextLines lines = WalkMessageBody(page);
    EXPECT_EQ(std::vector<std::u16string>(lines.begin(), lines.end()),
              (std::vector<std::u16string>{line, u"前のメッセージ"}));
  }
}

// A page many times ICU's piece, characters and references falling across every boundary.
TEST(EncodePage, EncodesALongPageAsItsPartsOneByOne) {
  // Five UTF-16 units, two of them a surrogate pair, so cuts at a piece size not divisible by 5
  // fall at shifting places in the unit, the middle of the pair included.
  const std::u16string unit = u"あ𠮷\u2764a";
  std::u16string page;
  for (int i = 0; i < 50'000; ++i) page += unit;
  for (const PageCharset charset : {PageCharset::EucJp, PageCharset::ShiftJis, PageCharset::Utf8}) {
    SCOPED_TRACE(std::string(CharsetLabel(charset)));
    const std::string encodedUnit = EncodePage(unit, charset);
    std::string expected;
    // Joining encoded units is a valid expectation because none of these charsets carries a shift
    // state from one character to the next.
    for (int i = 0; i < 50'000; ++i) expected += encodedUnit;
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing both strings; in UTF-8
    // each is 550,000 bytes long.
    EXPECT_TRUE(EncodePage(page, charset) == expected);
  }
}

TEST(Pages, NameTheirCharsetInTheHead) {
  const BoardTopic topic = TopicOf(1);
  // std::pair deduces a pointer from each literal, so the three entries share one type although
  // the literals differ in length.
  for (const auto& [charset, meta] :
       {std::pair{PageCharset::EucJp, u"<meta charset=\"EUC-JP\">"},
        std::pair{PageCharset::ShiftJis, u"<meta charset=\"Shift_JIS\">"},
        std::pair{PageCharset::Utf8, u"<meta charset=\"UTF-8\">"}}) {
    for (const std::u16string& page :
         {MessageListPage(topic, charset), MessagePage(topic, topic.messages[0], charset)}) {
      const std::size_t head = page.find(u"</head>");
      // If the tag is missing, find gives npos, the largest value, and the comparison fails as it
      // should.
      EXPECT_LT(page.find(meta), head);
    }
  }
}

TEST(CheckFitsLayout, RefusesTextsThatWouldBreakAWalk) {
  struct Case {
    const char* what;
    void (*spoil)(BoardTopic&);
  };
  // Posters and subjects may not be empty or read as numbers, even with blanks, a sign or an
  // exponent, whereas body lines such as "150.25" pass. Angle brackets must come as references:
  // "&gt;&gt;3" is accepted in a body line, ">>1" is not.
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
      {"body line with >", [](BoardTopic& t) { t.messages[1].bodyLines = {u">>1 同意"}; }},
      {"76 body lines",
       [](BoardTopic& t) { t.messages[1].bodyLines.assign(76, u"押し目買いで様子見です。"); }},
      {"negative votes", [](BoardTopic& t) { t.messages[1].likes = -1; }},
      {"a gap in the numbers", [](BoardTopic& t) { t.messages[1].number = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardTopic topic = TopicOf(3);
    // The untouched topic has to pass first, so that the exception below can be put down to the
    // one spoiled field. A fresh topic per case keeps the changes from adding up.
    EXPECT_NO_THROW(CheckFitsLayout(topic));
    c.spoil(topic);
    EXPECT_THROW(CheckFitsLayout(topic), BoardDataError);
  }
}

}  // namespace
}  // namespace tovrik
