/*
 * Turns a request's method, target and accepted codings into an answer without touching a
 * connection. AnswerBoardRequest reduces the target to a path and query, checks them, and has
 * Answer look up the topic and then the list page or message in the stored board. Pages are handed
 * back as views of stored bytes, so the board must outlive the answer, while errors carry their
 * own text.
 */
#include "board/board_answer.h"

#include <charconv>

#include "board/board_request.h"
#include "board/field_text.h"

namespace tovrik {

namespace {

BoardAnswer Page(const StoredBoard& board, const StoredPage& page, ContentCoding coding) {
  return {200, board.contentType, true, coding, page.In(coding), {}};
}

// Message numbers count from 1, so "1" is index 0. Zero is turned away before the subtraction
// could wrap, and a number too large for size_t fails in from_chars; both give null, as does one
// past the last message.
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
  if (topic == board.topics.end()) return ErrorAnswer(404);
  if (const auto* list = std::get_if<MessageListRequest>(&request)) {
    const StoredPage* page = FindListPage(topic->second, list->listPage);
    if (page == nullptr) return ErrorAnswer(404);
    return Page(board, *page, coding);
  }
  const StoredPage* message =
      FindMessage(topic->second, std::get<MessageRequest>(request).messageNumber);
  if (message == nullptr) return ErrorAnswer(404);
  return Page(board, *message, coding);
}

// "http://host/bbs?..." as "/bbs?...": the board answers for any host name, as it listens on
// one address only.
std::string_view OriginForm(std::string_view target) {
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (!StartsWithIgnoringCase(target, scheme)) continue;
    const std::string_view rest = target.substr(scheme.size());
    const std::size_t path = rest.find_first_of("/?");
    if (path == std::string_view::npos) return "/";
    return rest.substr(path);
  }
  return target;
}

}  // namespace

BoardAnswer AnswerBoardRequest(const StoredBoard& board, std::string_view method,
                               std::string_view target, std::string_view acceptEncoding) {
  target = OriginForm(target);
  const std::size_t mark = target.find('?');
  // Without a '?' `mark` is npos and substr takes the whole target, so a plain "/bbs" passes and
  // goes on with an empty query.
  if ((method != "GET" && method != "HEAD") || target.substr(0, mark) != "/bbs") {
    return ErrorAnswer(404);
  }
  const std::string_view query =
      mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
  try {
    return Answer(board, ParseBoardQuery(query), ChooseContentCoding(acceptEncoding));
  } catch (const BadBoardQuery&) {
    return ErrorAnswer(400);
  }
}

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

// The content type is a literal, so the view of it stays valid however long the answer is kept.
BoardAnswer ErrorAnswer(int status) {
  return {status, "text/plain; charset=UTF-8",
          false,  ContentCoding::Identity,
          {},     std::string(ReasonPhrase(status)) + "\n"};
}

}  // namespace tovrik
