#include "board/pages/page_layout.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace tovrik {

namespace {

constexpr std::u16string_view kListAnchor = u"日時";
constexpr std::u16string_view kListEnd = u"前の40件";
constexpr std::u16string_view kBodyAnchor = u"投稿者&nbsp";
constexpr std::u16string_view kBodyEnd = u"前のメッセージ";
// The body walk shows only runs longer than this.
constexpr std::size_t kLongestSkippedLine = 4;

std::u16string Widen(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

std::u16string Decimal(int32_t value) { return Widen(std::to_string(value)); }

// "2026/12/19 10:15": the slashes keep the date out of the message page's runs.
std::u16string PostedAtText(const PostedAt& at) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%04d/%02d/%02d %02d:%02d", at.year, at.month, at.day,
                at.hour, at.minute);
  return Widen(text.data());
}

std::u16string QueryStart(const BoardTopic& topic) {
  return u"/bbs?.mm=FNNS&amp;action=m&amp;board=1061457&amp;tid=" + Widen(topic.id) +
         u"&amp;sid=1061457";
}

std::u16string ListUrl(const BoardTopic& topic, int32_t first) {
  return QueryStart(topic) + u"&amp;mid=1&amp;type=date&amp;first=" + Decimal(first);
}

std::u16string MessageUrl(const BoardTopic& topic, int32_t number) {
  return QueryStart(topic) + u"&amp;mid=" + Decimal(number);
}

std::u16string Link(std::u16string_view url, std::u16string_view text) {
  return u"<a href=\"" + std::u16string(url) + u"\">" + std::u16string(text) + u"</a>";
}

// Where there is nothing to go to, the text stands bare: no "<a" tag around it.
std::u16string Unlinked(std::u16string_view text) {
  return u"<span class=\"off\">" + std::u16string(text) + u"</span>";
}

std::u16string MessageLink(const BoardTopic& topic, int32_t number, std::u16string_view text) {
  const bool exists = number >= 1 && number <= static_cast<int32_t>(topic.messages.size());
  return exists ? Link(MessageUrl(topic, number), text) : Unlinked(text);
}

std::u16string PageHead(std::u16string_view title, PageCharset charset) {
  return u"<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"" +
         Widen(CharsetLabel(charset)) + u"\">\n<title>" + std::u16string(title) +
         u"</title>\n"
         u"<style>\n"
         u"body{font-family:sans-serif;margin:1em 2em}\n"
         u"table{border-collapse:collapse}\n"
         u"th,td{border-bottom:1px solid #ccc;padding:.2em .6em;text-align:left}\n"
         u".label{display:none}\n"
         u".off{color:#999}\n"
         u"</style>\n</head>\n<body>\n";
}

constexpr std::u16string_view kPageFoot = u"</body>\n</html>\n";
constexpr std::u16string_view kBoardName = u"外国為替掲示板";

// Eight runs: number, date, five runs that are no numbers (the hidden labels keep the count
// fixed), subject. No blank may stand between two tags of a row: it would be a run too.
std::u16string ListRow(const BoardTopic& topic, const BoardMessage& message) {
  return u"<tr><td class=\"no\">" + Decimal(message.number) + u"</td><td class=\"date\">" +
         PostedAtText(message.postedAt) +
         u"</td><td class=\"poster\"><span class=\"label\">投稿者</span>" + message.poster +
         u"</td><td class=\"like\"><span class=\"label\">そう思う</span>" + Decimal(message.likes) +
         u"票</td><td class=\"subject\"><span class=\"label\">件名</span><a href=\"" +
         MessageUrl(topic, message.number) + u"\">" + message.subject + u"</a></td></tr>\n";
}

// The five runs after the anchor under the body rule: poster, "日時", "そう思う", the votes
// and the number; the date holds "/" and is no run there.
std::u16string MessageHeadTable(const BoardMessage& message) {
  return u"<table class=\"head\"><tr><th>投稿者&nbsp;</th><td class=\"poster\">" + message.poster +
         u"</td><th>日時</th><td class=\"date\">" + PostedAtText(message.postedAt) +
         u"</td><th>そう思う</th><td class=\"like\">" + Decimal(message.likes) +
         u"票</td><td class=\"no\">No." + Decimal(message.number) + u"</td></tr></table>";
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Wider than the viewer's number test on purpose ("inf", "0x1p3"): refusing a little too much
// costs nothing, letting a number through adds a row.
bool ReadsAsNumber(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == u'+') text.remove_prefix(1);
  std::string ascii;
  for (const char16_t c : text) {
    if (c > 0x7F) return false;
    ascii += static_cast<char>(c);
  }
  double value = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  return !ascii.empty() && end == ascii.data() + ascii.size() &&
         (error == std::errc{} || error == std::errc::result_out_of_range);
}

void ReplaceAll(std::u16string& text, std::u16string_view what, std::u16string_view by) {
  for (std::size_t at = text.find(what); at != std::u16string::npos;
       at = text.find(what, at + by.size())) {
    text.replace(at, what.size(), by);
  }
}

// A body line as one run that the walk shows whole and walks past: a "/" would keep the line
// out of the runs and the end marker would end the body, so both stand as references, which
// the viewer shows as the characters; a line the walk would skip (four units or fewer) or stop
// at (a number) gets a no-break space after it, which the viewer shows as a blank.
std::u16string BodyLineText(std::u16string_view line) {
  std::u16string text(line);
  ReplaceAll(text, u"/", u"&#47;");
  ReplaceAll(text, kBodyEnd, u"前の&#12513;ッセージ");
  if (text.size() <= kLongestSkippedLine || ReadsAsNumber(text)) text += u"&nbsp;";
  return text;
}

std::u16string MessageBody(const BoardMessage& message) {
  std::u16string body = u"<div class=\"body\">";
  for (std::size_t i = 0; i < message.bodyLines.size(); ++i) {
    if (i > 0) body += u"<br>";
    body += BodyLineText(message.bodyLines[i]);
  }
  return body + u"</div>";
}

void Refuse(const BoardTopic& topic, std::string_view where, std::string_view why) {
  throw BoardDataError("topic " + topic.id + ", " + std::string(where) + ": " + std::string(why));
}

void CheckText(const BoardTopic& topic, std::string_view where, std::u16string_view text) {
  if (text.find_first_of(u"<>") != std::u16string_view::npos) {
    Refuse(topic, where, R"(holds "<" or ">"; write &lt; or &gt;)");
  }
}

void CheckRunText(const BoardTopic& topic, std::string_view where, std::u16string_view text) {
  if (text.empty()) Refuse(topic, where, "is empty, so it would be no run of the page");
  CheckText(topic, where, text);
}

void CheckHasNo(const BoardTopic& topic, std::string_view where, std::u16string_view text,
                std::u16string_view marker, std::string_view why) {
  if (text.find(marker) != std::u16string_view::npos) Refuse(topic, where, why);
}

void CheckMessage(const BoardTopic& topic, const BoardMessage& message) {
  const std::string where = "message " + std::to_string(message.number);
  CheckRunText(topic, where + " poster", message.poster);
  if (ReadsAsNumber(message.poster)) Refuse(topic, where + " poster", "reads as a number");
  if (message.poster.find(u'/') != std::u16string::npos) {
    Refuse(topic, where + " poster", "holds \"/\", so it would be no run of the message page");
  }
  CheckHasNo(topic, where + " poster", message.poster, kListEnd, "would end the list early");
  CheckRunText(topic, where + " subject", message.subject);
  if (ReadsAsNumber(message.subject)) Refuse(topic, where + " subject", "reads as a number");
  CheckHasNo(topic, where + " subject", message.subject, kListEnd, "would end the list early");
  CheckHasNo(topic, where + " subject", message.subject, kBodyAnchor,
             "would be taken for the poster's label");
  if (message.bodyLines.size() > kMostBodyLines) {
    Refuse(topic, where,
           "has " + std::to_string(message.bodyLines.size()) + " body lines; the viewer shows " +
               std::to_string(kMostBodyLines) + " at most, so split it into two messages");
  }
  for (std::size_t i = 0; i < message.bodyLines.size(); ++i) {
    CheckText(topic, where + " body line " + std::to_string(i + 1), message.bodyLines[i]);
  }
  if (message.likes < 0) Refuse(topic, where, "has fewer than no votes");
}

}  // namespace

void CheckFitsLayout(const BoardTopic& topic) {
  CheckRunText(topic, "name", topic.name);
  CheckHasNo(topic, "name", topic.name, kListAnchor, "would be taken for the list's header");
  CheckHasNo(topic, "name", topic.name, kBodyAnchor, "would be taken for the poster's label");
  for (std::size_t i = 0; i < topic.messages.size(); ++i) {
    const BoardMessage& message = topic.messages[i];
    if (message.number != static_cast<int32_t>(i + 1)) {
      Refuse(topic, "message " + std::to_string(message.number),
             "stands where message " + std::to_string(i + 1) + " belongs");
    }
    CheckMessage(topic, message);
  }
}

int32_t ListPageCount(const BoardTopic& topic) {
  const auto count = static_cast<int32_t>(topic.messages.size());
  return std::max((count + kMessagesPerListPage - 1) / kMessagesPerListPage, 1);
}

std::u16string MessageListPage(const BoardTopic& topic, PageCharset charset, int32_t first) {
  std::u16string page = PageHead(topic.name + u" - " + std::u16string(kBoardName), charset);
  page += u"<p class=\"crumbs\">" + std::u16string(kBoardName) + u" &gt; " + topic.name +
          u"</p>\n<h1>" + topic.name + u"</h1>\n";
  page +=
      u"<table class=\"list\">\n<tr><th>番号</th><th>日時</th><th>投稿者</th><th>そう思う</th>"
      u"<th>件名</th></tr>\n";
  const int32_t newestShown = static_cast<int32_t>(topic.messages.size()) - (first - 1);
  const int32_t oldestShown = std::max(newestShown - kMessagesPerListPage + 1, 1);
  for (int32_t number = newestShown; number >= oldestShown; --number) {
    page += ListRow(topic, topic.messages[static_cast<std::size_t>(number - 1)]);
  }
  const std::u16string older = oldestShown > 1
                                   ? Link(ListUrl(topic, first + kMessagesPerListPage), kListEnd)
                                   : Unlinked(kListEnd);
  page += u"</table>\n<p class=\"nav\">" + older + u"</p>\n";
  return page + std::u16string(kPageFoot);
}

std::u16string MessagePage(const BoardTopic& topic, const BoardMessage& message,
                           PageCharset charset) {
  std::u16string page = PageHead(
      message.subject + u" - " + topic.name + u" - " + std::u16string(kBoardName), charset);
  page += u"<p class=\"crumbs\">" + std::u16string(kBoardName) + u" &gt; <a href=\"" +
          ListUrl(topic, 1) + u"\">" + topic.name + u"</a></p>\n<h1>" + message.subject +
          u"</h1>\n";
  // From the anchor to the end marker not one blank between tags: each would be a run.
  page += MessageHeadTable(message) + MessageBody(message) + u"<p class=\"nav\">" +
          MessageLink(topic, message.number - 1, kBodyEnd) + u" | " +
          MessageLink(topic, message.number + 1, u"次のメッセージ") + u" | " +
          Link(ListUrl(topic, 1), u"一覧へ戻る") + u"</p>\n";
  return page + std::u16string(kPageFoot);
}

}  // namespace tovrik
