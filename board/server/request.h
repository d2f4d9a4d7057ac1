#pragma once
// The two requests of the board, read from the query of a "/bbs" address: the message list of
// a topic and one message. Keys may come in any order; values arrive percent-encoded.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace tovrik {

struct MessageListRequest {
  std::string topicId;
  // `first` is 1 + 40 · listPage; one too large for the type names no page all the same.
  std::uint64_t listPage = 0;
};

struct MessageRequest {
  std::string topicId;
  std::string messageNumber;  // one or more ASCII digits
};

using BoardRequest = std::variant<MessageListRequest, MessageRequest>;

// The query is neither form: a key missing, unknown or twice, a fixed value changed, an item
// without "=", a message number that is no digits, a `first` other than 1, 41, 81, ... written
// without leading zeros. what() says which.
class BadBoardQuery : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// query: the raw text after "?", still percent-encoded.
BoardRequest ParseBoardQuery(std::string_view query);

}  // namespace tovrik
