#pragma once
// Every page of a board made once: in its charset's bytes and in each content coding, each with
// its entity tag, so that an answer only picks bytes that are already there. A stored board
// never changes; a board that is read again is stored anew, sharing the pages that stayed the
// same, which keep their time of last change.

#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "board/pages/data_model.h"
#include "board/pages/page_charset.h"
#include "board/server/content_coding.h"

namespace tovrik {

// Copies share the bytes.
class StoredPage {
 public:
  // modified: when the page's content last changed, for Last-Modified.
  StoredPage(const std::string& bytes, std::time_t modified);

  const std::string& In(ContentCoding coding) const { return Coded(coding).bytes; }
  // The ETag of the page in that coding.
  const std::string& Tag(ContentCoding coding) const { return Coded(coding).tag; }
  std::time_t modified() const { return modified_; }

 private:
  struct Representation {
    std::string bytes;
    std::string tag;
  };
  const Representation& Coded(ContentCoding coding) const {
    return (*codings_)[static_cast<std::size_t>(coding)];
  }

  std::shared_ptr<const std::array<Representation, kContentCodings.size()>> codings_;
  std::time_t modified_ = 0;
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

// modified: when the topic's content last changed (its file's modification time), for every
// page. Once `stop` is asked the pages are left half made, for the caller to drop: a large topic
// holds up no ending.
StoredTopic StoreTopicPages(const BoardTopic& topic, PageCharset charset, std::time_t modified,
                            const std::stop_token& stop = {});

// `earlier`: the same topic as stored before it changed, whose pages are taken again where their
// bytes stayed the same, their time of change with them; the others take `modified`.
StoredTopic StoreTopicPages(const BoardTopic& topic, PageCharset charset, std::time_t modified,
                            const BoardTopic& earlier, const StoredTopic& earlierPages,
                            const std::stop_token& stop = {});

// modified: as above, for every page of the board.
StoredBoard StorePages(const Board& board, PageCharset charset, std::time_t modified);

}  // namespace tovrik
