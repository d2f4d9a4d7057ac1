#pragma once
// The status line and header fields of one answer, as the board writes them: the fields in
// alphabetical order, no Date and no Server, the length of the body given whole, and
// "X-Content-Type-Options: nosniff" on every one, so that no browser reads a page or an error
// as another type than it says.

#include <cstddef>
#include <string>

#include "board/board_answer.h"

namespace tovrik {

// keepAlive: the connection stays open after this answer ("Keep-Alive" names the idle time)
// or closes ("Connection: close"). bodyLength: what Content-Length says, also for HEAD.
std::string AnswerHead(const BoardAnswer& answer, std::size_t bodyLength, bool keepAlive);

// How long an idle kept-alive connection stays open, and the most a request's head may be,
// from the first byte of its request line to the empty line that ends it.
inline constexpr int kKeepAliveSeconds = 75;
inline constexpr std::size_t kMaxHeadBytes = std::size_t{16} * 1024;

}  // namespace tovrik
