/*
 * Renders, encodes and compresses all of a board's pages up front. One charset goes to the header,
 * the page's meta tag and the encoder, so the three agree.
 */
#include "board/stored_pages.h"

#include "board/page_compression.h"
#include "board/page_layout.h"

namespace tovrik {

StoredPage::StoredPage(const std::string& bytes) {
  for (const ContentCoding coding : kContentCodings) {
    bytes_[static_cast<std::size_t>(coding)] = Compressed(bytes, coding);
  }
}

StoredBoard StorePages(const Board& board, PageCharset charset) {
  StoredBoard stored{"text/html; charset=" + std::string(CharsetLabel(charset)), {}};
  for (const auto& [id, topic] : board) {
    StoredTopic pages{StoredPage(EncodePage(MessageListPage(topic, charset), charset)), {}};
    pages.messages.reserve(topic.messages.size());
    // The topic's order is kept, so index i holds number i + 1 when the topic passes
    // CheckFitsLayout.
    for (const BoardMessage& message : topic.messages) {
      pages.messages.emplace_back(EncodePage(MessagePage(topic, message, charset), charset));
    }
    stored.topics.emplace(id, std::move(pages));
  }
  return stored;
}

}  // namespace tovrik
