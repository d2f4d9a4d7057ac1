#pragma once
// The board's HTTP service: GET /bbs with the message list query or the message query gives
// the page in the charset chosen and in the content coding the request prefers (Brotli, gzip
// or none); a malformed query gives 400, an unknown topic or message and every other address
// 404.

#include <httplib.h>

#include "board/board_data.h"
#include "board/page_charset.h"

namespace tovrik {

// Every page of the board is made and compressed here, once; the handlers keep the bytes.
void AddBoardHandlers(httplib::Server& server, const Board& board, PageCharset charset);

}  // namespace tovrik
