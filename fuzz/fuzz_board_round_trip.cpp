// A topic file through the board and back through the viewer: the board's pages in each
// charset, their bytes decoded as the viewer decodes them, then both walks. Every message the
// board accepts must come back whole: one row each, newest first over the list pages, with its
// number, date and subject, and every body line as written.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "board/pages/page_layout.h"
#include "board/pages/topic_file.h"
#include "fuzz/fuzz_support.h"
#include "scrape/char_refs.h"
#include "scrape/message_body.h"
#include "scrape/message_list.h"
#include "text/page_decoding.h"

namespace tovrik::fuzz {
namespace {

std::u16string Widen(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

std::u16string Row(const BoardMessage& message) {
  char date[32];
  const PostedAt& at = message.postedAt;
  std::snprintf(date, sizeof date, "%04d/%02d/%02d %02d:%02d", at.year, at.month, at.day, at.hour,
                at.minute);
  return Widen(std::to_string(message.number)) + u" " + Widen(date) + u"  >" +
         DecodeCharRefs(message.subject) + u"<";
}

// What the viewer makes of a page the board sends in `charset`.
std::u16string AsTheViewerReadsIt(std::u16string_view page, PageCharset charset) {
  return DecodePage(EncodePage(page, charset),
                    "text/html; charset=" + std::string(CharsetLabel(charset)));
}

void CheckListPages(const BoardTopic& topic, PageCharset charset) {
  std::vector<std::u16string> rows;
  for (int32_t k = 0; k < ListPageCount(topic); ++k) {
    const int32_t first = 1 + k * kMessagesPerListPage;
    std::u16string cleanTitle;
    const TextLines page = WalkMessageList(
        AsTheViewerReadsIt(MessageListPage(topic, charset, first), charset), cleanTitle);
    Require(page.size() == static_cast<std::size_t>(std::min<int64_t>(
                               kMessagesPerListPage,
                               static_cast<int64_t>(topic.messages.size()) - (first - 1))),
            "each list page has its 40 rows, the last the rest");
    for (const auto& row : page) rows.emplace_back(row);
  }
  Require(rows.size() == topic.messages.size(), "one row per message over the list pages");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Require(rows[i] == Row(topic.messages[topic.messages.size() - 1 - i]),
            "each row the message's number, date and subject, newest first");
  }
}

void CheckMessagePage(const BoardTopic& topic, const BoardMessage& message, PageCharset charset) {
  const TextLines walked =
      WalkMessageBody(AsTheViewerReadsIt(MessagePage(topic, message, charset), charset));
  const std::vector<std::u16string> lines(walked.begin(), walked.end());
  const std::size_t count = message.bodyLines.size();
  // The end marker falls inside the walk's window unless the message fills it.
  const bool endShown = count < kMostBodyLines;
  Require(lines.size() == count + (endShown ? 1 : 0), "every body line, then the end marker");
  for (std::size_t i = 0; i < count; ++i) {
    const std::u16string written = DecodeCharRefs(message.bodyLines[i]);
    Require(lines[i] == written || lines[i] == written + u" ",
            "each body line as written, a blank after it at most");
  }
  if (endShown) Require(lines.back() == u"前のメッセージ", "the end marker last");
}

}  // namespace
}  // namespace tovrik::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovrik;
  using namespace tovrik::fuzz;
  BoardTopic topic;
  try {
    topic = ParseTopicFile("usdjpy.txt", {reinterpret_cast<const char*>(data), size});
  } catch (const BoardDataError&) {
    return 0;
  }
  for (const PageCharset charset : {PageCharset::EucJp, PageCharset::ShiftJis, PageCharset::Utf8}) {
    CheckListPages(topic, charset);
    for (const BoardMessage& message : topic.messages) CheckMessagePage(topic, message, charset);
  }
  return 0;
}
