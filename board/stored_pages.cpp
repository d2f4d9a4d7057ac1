/*
 * Turns parsed topics into bytes ready to send: a page is laid out as text, encoded in the
 * charset, then compressed once per content coding when its StoredPage is built. Both forms of
 * StoreTopicPages make the list pages first and the message pages after, and the second copies an
 * earlier message page wherever SamePage allows it. A stop request leaves the vectors short, so
 * such a result must not be served or passed on as `earlierPages`.
 */
#include "board/stored_pages.h"

#include "board/page_compression.h"
#include "board/page_layout.h"

namespace tovrik {

namespace {

StoredPage StoredListPage(const BoardTopic& topic, PageCharset charset, int32_t index) {
  // Message numbers count from 1: with 40 to a page, index 0 starts at 1 and index 2 at 81.
  const int32_t first = 1 + index * kMessagesPerListPage;
  return StoredPage(EncodePage(MessageListPage(topic, charset, first), charset));
}

StoredPage StoredMessagePage(const BoardTopic& topic, const BoardMessage& message,
                             PageCharset charset) {
  return StoredPage(EncodePage(MessagePage(topic, message, charset), charset));
}

void StoreListPages(const BoardTopic& topic, PageCharset charset, StoredTopic& pages,
                    const std::stop_token& stop) {
  const int32_t count = ListPageCount(topic);
  pages.lists.reserve(static_cast<std::size_t>(count));
  for (int32_t index = 0; index < count && !stop.stop_requested(); ++index) {
    pages.lists.push_back(StoredListPage(topic, charset, index));
  }
}

// A message page holds the topic's id and name, the message, and a link to the next message
// when there is one.
bool SamePage(const BoardTopic& topic, const BoardTopic& earlier, std::size_t i) {
  // When a topic grows from 3 messages to 4, index 2 gains a next link and is made again, while 0
  // and 1 can be taken over.
  const auto hasNext = [i](const BoardTopic& t) { return i + 1 < t.messages.size(); };
  // The bound comes first: it guards earlier.messages[i] here and earlierPages.messages[i] in the
  // caller.
  return i < earlier.messages.size() && topic.messages[i] == earlier.messages[i] &&
         hasNext(topic) == hasNext(earlier) && topic.id == earlier.id && topic.name == earlier.name;
}

}  // namespace

StoredPage::StoredPage(const std::string& bytes) {
  auto codings = std::make_shared<std::array<std::string, kContentCodings.size()>>();
  // The slot is the coding's enum value, as In() reads it, so the values must stay below
  // kContentCodings.size().
  for (const ContentCoding coding : kContentCodings) {
    (*codings)[static_cast<std::size_t>(coding)] = Compressed(bytes, coding);
  }
  bytes_ = std::move(codings);
}

const StoredPage* FindListPage(const StoredTopic& topic, std::uint64_t listPage) {
  // The pointer is into topic.lists and lasts no longer than that vector's elements.
  return listPage < topic.lists.size() ? &topic.lists[listPage] : nullptr;
}

StoredTopic StoreTopicPages(const BoardTopic& topic, PageCharset charset,
                            const std::stop_token& stop) {
  StoredTopic pages;
  StoreListPages(topic, charset, pages, stop);
  pages.messages.reserve(topic.messages.size());
  for (const BoardMessage& message : topic.messages) {
    if (stop.stop_requested()) break;
    pages.messages.push_back(StoredMessagePage(topic, message, charset));
  }
  return pages;
}

StoredTopic StoreTopicPages(const BoardTopic& topic, PageCharset charset, const BoardTopic& earlier,
                            const StoredTopic& earlierPages, const std::stop_token& stop) {
  StoredTopic pages;
  StoreListPages(topic, charset, pages, stop);
  pages.messages.reserve(topic.messages.size());
  for (std::size_t i = 0; i < topic.messages.size() && !stop.stop_requested(); ++i) {
    pages.messages.push_back(SamePage(topic, earlier, i)
                                 ? earlierPages.messages[i]
                                 : StoredMessagePage(topic, topic.messages[i], charset));
  }
  return pages;
}

StoredBoard StorePages(const Board& board, PageCharset charset) {
  StoredBoard stored{"text/html; charset=" + std::string(CharsetLabel(charset)), {}};
  for (const auto& [id, topic] : board) stored.topics.emplace(id, StoreTopicPages(topic, charset));
  return stored;
}

}  // namespace tovrik
