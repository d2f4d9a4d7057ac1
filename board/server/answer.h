#pragma once
// The board's answer to one request, apart from the connection: GET (or HEAD) /bbs with the
// message list query or the message query gives the page in the charset chosen and in the
// content coding the request prefers (Brotli, gzip or none), or 304 or 412 where its
// preconditions say so; a malformed query or target gives 400, an unknown topic or message and
// every other address 404, another method on /bbs 405, a method unknown to HTTP 501. Range is not
// supported: a page is always sent whole. An error's body is a fixed text for its status, so
// that no byte of a request comes back in an answer.

#include <string>
#include <string_view>

#include "board/server/content_coding.h"
#include "board/server/preconditions.h"
#include "board/server/stored_pages.h"

namespace tovrik {

struct BoardAnswer {
  int status = 200;
  std::string_view contentType;      // empty: no Content-Type
  bool isPage = false;               // a page's 200 or 304: Vary, and its ETag in `coding`
  const StoredPage* page = nullptr;  // when isPage
  ContentCoding coding = ContentCoding::Identity;
  std::string_view cacheControl;
  std::string text;  // the body of an error

  std::string_view body() const {
    if (!isPage) return text;
    return status == 200 ? std::string_view(page->In(coding)) : std::string_view{};
  }
};

// How long a cache may keep each answer, and why: the man page says the same.
// A list changes with every post, so a cache keeps it a second, and answers from its copy while
// it asks again or while the board is down.
inline constexpr std::string_view kListCacheControl =
    "public, max-age=1, stale-while-revalidate=10, stale-if-error=86400";
// A message page changes only when its file is edited or the next message is posted (its link
// to it), so a minute, asked again after that.
inline constexpr std::string_view kMessageCacheControl =
    "public, max-age=60, stale-while-revalidate=60, stale-if-error=86400";
// An error tells of one request or one moment (a page not yet posted, the board busy).
inline constexpr std::string_view kErrorCacheControl = "no-store";

// target: as in the request line, "/bbs?..." still percent-encoded, or the same in absolute
// form ("http://host/bbs?..."). acceptEncoding: the request's Accept-Encoding fields joined
// by ",". The answer's page points into `board`.
BoardAnswer AnswerBoardRequest(const StoredBoard& board, std::string_view method,
                               std::string_view target, std::string_view acceptEncoding,
                               const Preconditions& preconditions);

// The answer for an error status: its reason phrase as plain text.
BoardAnswer ErrorAnswer(int status);

// "Not Found" for 404; "Unknown" for a status the board never sends.
std::string_view ReasonPhrase(int status);

}  // namespace tovrik
