#pragma once
// What a request's head says about answering it, by the rules of RFC 9112: whether the board
// must refuse it, and whether the connection may stay open after the answer.

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

namespace tovrik {

struct HeadVerdict {
  int refusal = 0;  // 0: answer the request; otherwise the status it is refused with
  bool keepAlive = false;
};

// `parser` has read a whole head and no more. The board reads no request body: a request that
// has one, or whose framing is not plain, is answered and its connection closed, so that no
// byte of a body is ever taken for a request of its own. Refused, each with the connection
// closed: HTTP/1.1 without one Host (400); a Transfer-Encoding whose last coding is not
// "chunked" (400), or that has another coding before it (501).
HeadVerdict CheckRequestHead(
    const boost::beast::http::request_parser<boost::beast::http::empty_body>& parser);

}  // namespace tovrik
