#pragma once
// The status line and header fields of one answer, as the board writes them: the fields in
// alphabetical order, no Server, Date on every one, the length of the body given whole, and
// "X-Content-Type-Options: nosniff" on every one, so that no browser reads a page or an error
// as another type than it says. A page's answer carries its ETag, Last-Modified, Cache-Control
// and Vary; a 304 those that RFC 9110 §15.4.5 asks for and no body.

#include <cstddef>
#include <string>

#include "board/server/answer.h"

namespace tovrik {

// keepAlive: the connection stays open after this answer ("Keep-Alive" names the idle time, and
// to HTTP/1.0 "Connection: keep-alive" says so) or closes ("Connection: close"). bodyLength:
// what Content-Length says, also for HEAD. version: the request's, 10 for HTTP/1.0.
std::string AnswerHead(const BoardAnswer& answer, std::size_t bodyLength, bool keepAlive,
                       unsigned version);

// How long an idle kept-alive connection stays open, and the most a request's head may be,
// from the first byte of its request line to the empty line that ends it, and its request line.
inline constexpr int kKeepAliveSeconds = 75;
inline constexpr std::size_t kMaxHeadBytes = std::size_t{16} * 1024;
inline constexpr std::size_t kMaxRequestLineBytes = std::size_t{8} * 1024;

}  // namespace tovrik
