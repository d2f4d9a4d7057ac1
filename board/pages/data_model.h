#pragma once
// The board's data: its topics, each with its messages numbered from 1 in posting order.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovrik {

struct PostedAt {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;

  bool operator==(const PostedAt&) const = default;
};

// Texts are page text as the board writes it: character references stand as written, and no
// text holds "<" or ">".
struct BoardMessage {
  int32_t number = 0;
  PostedAt postedAt;
  std::u16string poster;
  int32_t likes = 0;  // the "そう思う" votes
  std::u16string subject;
  std::vector<std::u16string> bodyLines;

  bool operator==(const BoardMessage&) const = default;
};

// messages[i].number is i + 1.
struct BoardTopic {
  std::string id;  // ASCII letters, digits and "-._~", so it stands in a query as it is
  std::u16string name;
  std::vector<BoardMessage> messages;

  bool operator==(const BoardTopic&) const = default;
};

using Board = std::map<std::string, BoardTopic, std::less<>>;

// The board's data cannot be read or would not fit the pages; what() says which file and where.
class BoardDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tovrik
