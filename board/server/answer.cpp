/*
 * Chooses the answer to a request from its method, target, accepted codings and preconditions,
 * without touching the connection. AnswerBoardRequest settles method and address, then Answer
 * looks up the topic and page, and Page weighs the preconditions. Page answers hold pointers and
 * views into the StoredBoard, which must outlive them. Failures end in ErrorAnswer, whose body
 * depends on the status alone.
 */
#include "board/server/answer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

#include "board/server/request.h"
#include "board/server/request_target.h"

namespace tovrik {

namespace {

// RFC 9110 §9 and PATCH: the methods a server knows of, case-sensitive.
constexpr std::array<std::string_view, 9> kKnownMethods = {
    "GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH"};

std::time_t Now() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

BoardAnswer Page(const StoredBoard& board, const StoredPage& page, std::string_view cacheControl,
                 ContentCoding coding, const Preconditions& preconditions) {
  // The tag is that of the chosen coding, so the coding must be settled before the preconditions
  // are weighed. A 304 keeps the page, whose tag the head still needs, but has no content type; a
  // 412 becomes a plain error without a page.
  const int status = ConditionalStatus(preconditions, page.Tag(coding), page.modified(), Now());
  if (status == 412) return ErrorAnswer(412);
  return {status, status == 200 ? std::string_view(board.contentType) : std::string_view{},
          true,   &page,
          coding, cacheControl,
          {}};
}

const StoredPage* FindMessage(const StoredTopic& topic, const std::string& digits) {
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Message 1 is at index 0, so 0 must be refused before the subtraction. Empty digits or a number
  // too large for size_t set the error and also end as not found.
  if (error != std::errc{} || number < 1 || number > topic.messages.size()) return nullptr;
  return &topic.messages[number - 1];
}

BoardAnswer Answer(const StoredBoard& board, const BoardRequest& request, ContentCoding coding,
                   const Preconditions& preconditions) {
  const std::string& topicId =
      std::visit([](const auto& r) -> const std::string& { return r.topicId; }, request);
  const auto topic = board.topics.find(topicId);
  if (topic == board.topics.end()) return ErrorAnswer(404);
  if (const auto* list = std::get_if<MessageListRequest>(&request)) {
    const StoredPage* page = FindListPage(topic->second, list->listPage);
    if (page == nullptr) return ErrorAnswer(404);
    return Page(board, *page, kListCacheControl, coding, preconditions);
  }
  const StoredPage* message =
      FindMessage(topic->second, std::get<MessageRequest>(request).messageNumber);
  if (message == nullptr) return ErrorAnswer(404);
  return Page(board, *message, kMessageCacheControl, coding, preconditions);
}

}  // namespace

BoardAnswer AnswerBoardRequest(const StoredBoard& board, std::string_view method,
                               std::string_view target, std::string_view acceptEncoding,
                               const Preconditions& preconditions) {
  // The order of the checks decides which error wins: an unknown method gives 501 whatever the
  // target, POST to another path gives 404, and POST to /bbs gives 405 even with a malformed
  // query, which is read last.
  if (std::find(kKnownMethods.begin(), kKnownMethods.end(), method) == kKnownMethods.end()) {
    return ErrorAnswer(501);
  }
  try {
    const ReadTarget read = ReadRequestTarget(target);
    if (read.path != "/bbs") return ErrorAnswer(404);
    // HEAD gets the same answer as GET, body included; sending only the head is left to the
    // caller.
    if (method != "GET" && method != "HEAD") return ErrorAnswer(405);
    return Answer(board, ParseBoardQuery(read.query), ChooseContentCoding(acceptEncoding),
                  preconditions);
  } catch (const BadTarget&) {
    return ErrorAnswer(400);
  } catch (const BadBoardQuery&) {
    return ErrorAnswer(400);
  }
}

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 412:
      return "Precondition Failed";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

// The content type and cache control are views of constants, so only the body text is owned: 404
// gives "Not Found\n".
BoardAnswer ErrorAnswer(int status) {
  return {status,
          "text/plain; charset=UTF-8",
          false,
          nullptr,
          ContentCoding::Identity,
          kErrorCacheControl,
          std::string(ReasonPhrase(status)) + "\n"};
}

}  // namespace tovrik
