#include "board/board_answer.h"

#include <charconv>

#include "board/board_request.h"

namespace tovrik {

namespace {

constexpr std::string_view kPlainText = "text/plain; charset=UTF-8";

BoardAnswer Error(int status, const std::string& why) {
  return {status, kPlainText, false, ContentCoding::Identity, {}, why + "\n"};
}

BoardAnswer Page(const StoredBoard& board, const StoredPage& page, ContentCoding coding) {
  return {200, board.contentType, true, coding, page.In(coding), {}};
}

const StoredPage* FindMessage(const StoredTopic& topic, const std::string& digits) {
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc{} || number < 1 || number > topic.messages.size()) return nullptr;
  return &topic.messages[number - 1];
}

BoardAnswer Answer(const StoredBoard& board, const BoardRequest& request, ContentCoding coding) {
  const std::string& topicId =
      std::visit([](const auto& r) -> const std::string& { return r.topicId; }, request);
  const auto topic = board.topics.find(topicId);
  if (topic == board.topics.end()) return Error(404, "no topic \"" + topicId + "\" on this board");
  if (std::holds_alternative<MessageListRequest>(request)) {
    return Page(board, topic->second.list, coding);
  }
  const std::string& number = std::get<MessageRequest>(request).messageNumber;
  const StoredPage* message = FindMessage(topic->second, number);
  if (message == nullptr) return Error(404, "no message " + number + " in topic " + topicId);
  return Page(board, *message, coding);
}

}  // namespace

BoardAnswer AnswerBoardRequest(const StoredBoard& board, std::string_view method,
                               std::string_view target, std::string_view acceptEncoding) {
  const std::size_t mark = target.find('?');
  if ((method != "GET" && method != "HEAD") || target.substr(0, mark) != "/bbs") {
    return {404, {}, false, ContentCoding::Identity, {}, {}};
  }
  const std::string_view query =
      mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
  try {
    return Answer(board, ParseBoardQuery(query), ChooseContentCoding(acceptEncoding));
  } catch (const BadBoardQuery& error) {
    return Error(400, error.what());
  }
}

}  // namespace tovrik
