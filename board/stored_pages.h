#pragma once
// Every page of a board made once: in its charset's bytes and in each content coding, so that
// an answer only picks bytes that are already there. The board does not change while it runs.

#include <array>
#include <map>
#include <string>
#include <vector>

#include "board/board_data.h"
#include "board/content_coding.h"
#include "board/page_charset.h"

namespace tovrik {

class StoredPage {
 public:
  explicit StoredPage(const std::string& bytes);

  const std::string& In(ContentCoding coding) const {
    return bytes_[static_cast<std::size_t>(coding)];
  }

 private:
  std::array<std::string, kContentCodings.size()> bytes_;
};

struct StoredTopic {
  StoredPage list;
  std::vector<StoredPage> messages;  // messages[i]: message number i + 1
};

struct StoredBoard {
  std::string contentType;  // "text/html; charset=" and the charset's label
  std::map<std::string, StoredTopic, std::less<>> topics;
};

StoredBoard StorePages(const Board& board, PageCharset charset);

}  // namespace tovrik
