#pragma once
// The sample board's answers from a server whose every answer waits first, as a board across a
// real network answers: the window must paint what comes late as well as what comes at once.

#include <chrono>
#include <string>

#include "board/pages/page_charset.h"
#include "board/server/stored_pages.h"
#include "tests/support/local_server.h"

namespace tovrik::test {

class LateBoard {
 public:
  LateBoard(PageCharset charset, std::chrono::milliseconds delay);

  // "http://127.0.0.1:PORT", as the window's board base.
  std::string BaseUrl() const { return server_.BaseUrl(); }

 private:
  StoredBoard board_;
  LocalServer server_;
};

}  // namespace tovrik::test
