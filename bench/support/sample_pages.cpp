/*
 * Builds page text in UTF-16 with the board's own page functions and turns it into EUC-JP as the
 * last step. The lookups go through one shared sample board, and an unknown topic ends in an
 * exception. Padding is added to the text, but its length is counted in encoded bytes.
 */
#include "bench/support/sample_pages.h"

#include <stdexcept>

#include "board/pages/page_layout.h"
#include "board/pages/sample_board.h"

namespace tovrik::bench {
namespace {

const BoardTopic& SampleTopic(const std::string& topicId) {
  // Built on the first call and const from then on, so the references handed out stay valid
  // between calls.
  static const Board board = SampleBoard();
  const auto topic = board.find(topicId);
  if (topic == board.end()) throw std::runtime_error("no sample topic " + topicId);
  return topic->second;
}

// Copies char by char, which is right for ASCII only.
std::u16string Widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// Runs of text and links as a page carries after its list; no marker word of either walk.
std::u16string RelatedTopicRow(int n) {
  const std::u16string number = Widen(std::to_string(n));
  return u"<tr><td class=\"topic\"><a href=\"/bbs?.mm=FNNS&amp;board=1061457&amp;tid=t" + number +
         u"\">関連トピック " + number +
         u" ユーロ・ポンド・豪ドルの見通し</a></td>"
         u"<td class=\"count\">" +
         Widen(std::to_string(n * 37)) + u"</td></tr>\n";
}

}  // namespace

std::string ListPageBytes(const std::string& topicId) {
  return EncodePage(MessageListPage(SampleTopic(topicId), PageCharset::EucJp), PageCharset::EucJp);
}

std::string MessagePageBytes(const std::string& topicId, int number) {
  const BoardTopic& topic = SampleTopic(topicId);
  // Message numbers start at 1 and indexes at 0; number 0 wraps to a huge index, which at()
  // rejects by throwing.
  return EncodePage(MessagePage(topic, topic.messages.at(static_cast<std::size_t>(number - 1)),
                                PageCharset::EucJp),
                    PageCharset::EucJp);
}

int NewestMessage(const std::string& topicId) {
  return static_cast<int>(SampleTopic(topicId).messages.size());
}

std::string PaddedListPageBytes(const std::string& topicId, std::size_t totalBytes) {
  std::u16string page = MessageListPage(SampleTopic(topicId), PageCharset::EucJp);
  const std::size_t end = page.rfind(u"</body>");
  if (end == std::u16string::npos) throw std::runtime_error("the list page has no </body>");
  // Encoded bytes, not UTF-16 units: a kanji is one unit but two EUC-JP bytes. The table's own
  // tags are left out of the count, so the result runs slightly past it; a page already long
  // enough gets an empty table.
  std::size_t bytes = EncodePage(page, PageCharset::EucJp).size();
  std::u16string padding = u"<table class=\"related\">\n";
  for (int n = 1; bytes < totalBytes; ++n) {
    const std::u16string row = RelatedTopicRow(n);
    bytes += EncodePage(row, PageCharset::EucJp).size();
    padding += row;
  }
  padding += u"</table>\n";
  page.insert(end, padding);
  return EncodePage(page, PageCharset::EucJp);
}

}  // namespace tovrik::bench
