#pragma once
// What a request's head says about answering it, by the rules of RFC 9112: whether the board
// must refuse it, whether the connection may stay open after the answer, and the fields its
// answer depends on.

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "board/server/preconditions.h"

namespace tovrik {

struct HeadVerdict {
  int refusal = 0;  // 0: answer the request; otherwise the status it is refused with
  bool keepAlive = false;
};

using RequestHead = boost::beast::http::request<boost::beast::http::empty_body>;

// `parser` has read a whole head and no more. The board reads no request body: a request that
// has one, or whose framing is not plain, is answered and its connection closed, so that no
// byte of a body is ever taken for a request of its own. Refused, each with the connection
// closed: HTTP/1.1 without one Host, or a Host that is no host name or address with an
// optional port (400); a Transfer-Encoding whose last coding is not "chunked" (400), or that
// has another coding before it (501).
HeadVerdict CheckRequestHead(
    const boost::beast::http::request_parser<boost::beast::http::empty_body>& parser);

// line: a whole request line without its line end. 505 for an HTTP version whose major number
// is not 1, otherwise 0 (Beast's parser judges the rest).
int RequestLineRefusal(std::string_view line);

// The values of every field of that name, joined by ","; nullopt when there is none.
std::optional<std::string> JoinedField(const RequestHead& request, boost::beast::http::field name);

Preconditions RequestPreconditions(const RequestHead& request);

}  // namespace tovrik
