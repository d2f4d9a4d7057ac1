#pragma once
// The board's HTTP service: GET /bbs with the message list query or the message query gives
// the page in the charset chosen; a malformed query gives 400, an unknown topic or message and
// every other address 404.

#include <httplib.h>

#include "board/board_data.h"
#include "board/page_charset.h"

namespace tovrik {

// The handlers keep their own copy of the board.
void AddBoardHandlers(httplib::Server& server, Board board, PageCharset charset);

}  // namespace tovrik
