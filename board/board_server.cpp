#include "board/board_server.h"

#include <charconv>
#include <memory>

#include "board/board_request.h"
#include "board/page_layout.h"

namespace tovrik {

namespace {

constexpr const char* kPlainText = "text/plain; charset=UTF-8";

struct PageOrError {
  int status = 200;
  std::u16string page;
  std::string error;
};

const BoardMessage* FindMessage(const BoardTopic& topic, const std::string& digits) {
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc{} || number < 1 || number > topic.messages.size()) return nullptr;
  return &topic.messages[number - 1];
}

PageOrError Answer(const Board& board, const BoardRequest& request, PageCharset charset) {
  const std::string& topicId =
      std::visit([](const auto& r) -> const std::string& { return r.topicId; }, request);
  const auto topic = board.find(topicId);
  if (topic == board.end()) return {404, {}, "no topic \"" + topicId + "\" on this board"};
  if (std::holds_alternative<MessageListRequest>(request)) {
    return {200, MessageListPage(topic->second, charset), {}};
  }
  const std::string& number = std::get<MessageRequest>(request).messageNumber;
  const BoardMessage* message = FindMessage(topic->second, number);
  if (message == nullptr) return {404, {}, "no message " + number + " in topic " + topicId};
  return {200, MessagePage(topic->second, *message, charset), {}};
}

std::string_view QueryOf(std::string_view target) {
  const std::size_t mark = target.find('?');
  return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

}  // namespace

void AddBoardHandlers(httplib::Server& server, Board board, PageCharset charset) {
  auto shared = std::make_shared<const Board>(std::move(board));
  server.Get("/bbs",
             [shared, charset](const httplib::Request& request, httplib::Response& response) {
               PageOrError answer;
               try {
                 answer = Answer(*shared, ParseBoardQuery(QueryOf(request.target)), charset);
               } catch (const BadBoardQuery& error) {
                 answer = {400, {}, error.what()};
               }
               response.status = answer.status;
               if (answer.status != 200) {
                 response.set_content(answer.error + "\n", kPlainText);
                 return;
               }
               response.set_content(EncodePage(answer.page, charset),
                                    "text/html; charset=" + std::string(CharsetLabel(charset)));
             });
}

}  // namespace tovrik
