/*
 * Renders the list and message pages of topics into StoredPage objects, which hold the bytes and
 * tag of each content coding. StorePages walks a board and StoreTopicPages one topic, making the
 * list pages first and then the message pages. When an earlier version of the topic is given,
 * SamePage and Kept decide which of its pages are taken again. A stop request ends the loops early
 * and leaves the vectors short, so the caller must check its token before using the result.
 */
#include "board/server/stored_pages.h"

#include <algorithm>

#include "board/pages/page_layout.h"
#include "board/server/entity_tag.h"
#include "board/server/page_compression.h"

namespace tovrik {

namespace {

// The earlier page where its bytes are the same, so that it keeps its time of change (and is
// not compressed again); a new page otherwise, later than the earlier one even when the file's
// time was set back, so that If-Modified-Since never takes it for the earlier page.
StoredPage Kept(const std::string& bytes, std::time_t modified, const StoredPage* earlier) {
  if (earlier == nullptr) return {bytes, modified};
  if (earlier->In(ContentCoding::Identity) == bytes) return *earlier;
  // With an earlier time of 100 and a file time set back to 90, the changed page gets 101.
  return {bytes, std::max(modified, earlier->modified() + 1)};
}

template <typename Pages>
const StoredPage* At(const Pages& pages, std::size_t i) {
  // The pointer leads into the vector itself and holds as long as that is not changed; a page past
  // the earlier end has no predecessor and gets nullptr.
  return i < pages.size() ? &pages[i] : nullptr;
}

void StoreListPages(const BoardTopic& topic, PageCharset charset, std::time_t modified,
                    const StoredTopic* earlier, StoredTopic& pages, const std::stop_token& stop) {
  const int32_t count = ListPageCount(topic);
  pages.lists.reserve(static_cast<std::size_t>(count));
  for (int32_t index = 0; index < count && !stop.stop_requested(); ++index) {
    const int32_t first = 1 + index * kMessagesPerListPage;
    const auto i = static_cast<std::size_t>(index);
    // List pages are rendered each time and compared by their bytes in Kept, which saves the
    // compression but not the rendering. Index 2 starts at message 81 with 40 messages a page.
    pages.lists.push_back(Kept(EncodePage(MessageListPage(topic, charset, first), charset),
                               modified, earlier ? At(earlier->lists, i) : nullptr));
  }
}

StoredPage StoredMessagePage(const BoardTopic& topic, std::size_t i, PageCharset charset,
                             std::time_t modified, const StoredPage* earlier) {
  return Kept(EncodePage(MessagePage(topic, topic.messages[i], charset), charset), modified,
              earlier);
}

// A message page holds the topic's id and name, the message, and a link to the next message
// when there is one.
bool SamePage(const BoardTopic& topic, const BoardTopic& earlier, std::size_t i) {
  const auto hasNext = [i](const BoardTopic& t) { return i + 1 < t.messages.size(); };
  // The size test must come first, as it guards the index into the earlier messages. When a sixth
  // message joins five, the fifth (i = 4) gains a next link and is made again, while the first
  // four are shared.
  return i < earlier.messages.size() && topic.messages[i] == earlier.messages[i] &&
         hasNext(topic) == hasNext(earlier) && topic.id == earlier.id && topic.name == earlier.name;
}

}  // namespace

StoredPage::StoredPage(const std::string& bytes, std::time_t modified) : modified_(modified) {
  auto codings = std::make_shared<std::array<Representation, kContentCodings.size()>>();
  for (const ContentCoding coding : kContentCodings) {
    // The coding's enum value is the index, here as in Coded(), so the values in kContentCodings
    // must run from 0 without gaps.
    Representation& coded = (*codings)[static_cast<std::size_t>(coding)];
    coded.bytes = Compressed(bytes, coding);
    // The tag is taken from the coded bytes, not the plain ones, so it belongs to this
    // representation.
    coded.tag = EntityTag(coded.bytes);
  }
  codings_ = std::move(codings);
}

const StoredPage* FindListPage(const StoredTopic& topic, std::uint64_t listPage) {
  return listPage < topic.lists.size() ? &topic.lists[listPage] : nullptr;
}

StoredTopic StoreTopicPages(const BoardTopic& topic, PageCharset charset, std::time_t modified,
                            const std::stop_token& stop) {
  StoredTopic pages;
  StoreListPages(topic, charset, modified, nullptr, pages, stop);
  pages.messages.reserve(topic.messages.size());
  for (std::size_t i = 0; i < topic.messages.size() && !stop.stop_requested(); ++i) {
    pages.messages.push_back(StoredMessagePage(topic, i, charset, modified, nullptr));
  }
  return pages;
}

StoredTopic StoreTopicPages(const BoardTopic& topic, PageCharset charset, std::time_t modified,
                            const BoardTopic& earlier, const StoredTopic& earlierPages,
                            const std::stop_token& stop) {
  StoredTopic pages;
  StoreListPages(topic, charset, modified, &earlierPages, pages, stop);
  pages.messages.reserve(topic.messages.size());
  for (std::size_t i = 0; i < topic.messages.size() && !stop.stop_requested(); ++i) {
    const StoredPage* before = At(earlierPages.messages, i);
    // SamePage spares the rendering altogether. `before` is dereferenced on its word, so
    // earlierPages must hold a page for each message of `earlier`.
    pages.messages.push_back(SamePage(topic, earlier, i)
                                 ? *before
                                 : StoredMessagePage(topic, i, charset, modified, before));
  }
  return pages;
}

StoredBoard StorePages(const Board& board, PageCharset charset, std::time_t modified) {
  StoredBoard stored{"text/html; charset=" + std::string(CharsetLabel(charset)), {}};
  for (const auto& [id, topic] : board) {
    // No stop token is passed, and the default one is never asked to stop, so these pages are
    // complete.
    stored.topics.emplace(id, StoreTopicPages(topic, charset, modified));
  }
  return stored;
}

}  // namespace tovrik
