#pragma once
// The board's answer to one request, apart from the connection: GET (or HEAD) /bbs with the
// message list query or the message query gives the page in the charset chosen and in the
// content coding the request prefers (Brotli, gzip or none); a malformed query gives 400, an
// unknown topic or message and every other address or method 404. Range is not supported: a
// page is always sent whole. An error's body is a fixed text for its status, so that no byte
// of a request comes back in an answer.

#include <string>
#include <string_view>

#include "board/content_coding.h"
#include "board/stored_pages.h"

namespace tovrik {

struct BoardAnswer {
  int status = 200;
  std::string_view contentType;  // empty: no Content-Type
  bool isPage = false;           // a stored page: Vary and its content coding
  ContentCoding coding = ContentCoding::Identity;
  std::string_view page;  // the stored bytes, when isPage
  std::string text;       // the body otherwise

  std::string_view body() const { return isPage ? std::string_view(page) : text; }
};

// target: as in the request line, "/bbs?..." still percent-encoded, or the same in absolute
// form ("http://host/bbs?..."). acceptEncoding: the request's Accept-Encoding fields joined
// by ",". The answer's page points into `board`.
BoardAnswer AnswerBoardRequest(const StoredBoard& board, std::string_view method,
                               std::string_view target, std::string_view acceptEncoding);

// The answer for an error status: its reason phrase as plain text.
BoardAnswer ErrorAnswer(int status);

// "Not Found" for 404; "Unknown" for a status the board never sends.
std::string_view ReasonPhrase(int status);

}  // namespace tovrik
