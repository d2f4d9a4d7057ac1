#pragma once
// Every page of a board made once: in its charset's bytes and in each content coding, so that
// an answer only picks bytes that are already there. A stored board never changes; a board
// that is read again is stored anew, sharing the pages that stayed the same.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "board/board_data.h"
#include "board/content_coding.h"
#include "board/page_charset.h"

namespace tovrik {

// Copies share the bytes.
class StoredPage {
 public:
  explicit StoredPage(const std::string& bytes);

  const std::string& In(ContentCoding coding) const {
    return (*bytes_)[static_cast<std::size_t>(coding)];
  }

 private:
  std::shared_ptr<const std::array<std::string, kContentCodings.size()>> bytes_;
};

struct StoredTopic {
  std::vector<StoredPage> lists;     // lists[k]: the list page from message 1 + 40·k
  std::vector<StoredPage> messages;  // messages[i]: message number i + 1
};

struct StoredBoard {
  std::string contentType;  // "text/html; charset=" and the charset's label
  std::map<std::string, StoredTopic, std::less<>> topics;
};

// The list page that `listPage` (as MessageListRequest has it) names; nullptr past the last.
const StoredPage* FindListPage(const StoredTopic& topic, std::uint64_t listPage);

// Once `stop` is asked the pages are left half made, for the caller to drop: a large topic
// holds up no ending.
StoredTopic StoreTopicPages(const BoardTopic& topic, PageCharset charset,
                            const std::stop_token& stop = {});

// `earlier`: the same topic as stored before it changed, whose message pages are taken again
// where neither the message nor what its page links to changed.
StoredTopic StoreTopicPages(const BoardTopic& topic, PageCharset charset, const BoardTopic& earlier,
                            const StoredTopic& earlierPages, const std::stop_token& stop = {});

StoredBoard StorePages(const Board& board, PageCharset charset);

}  // namespace tovrik
