/*
 * Serves the stored pages through cpp-httplib. AddBoardHandlers prepares the pages once and
 * registers one handler, which parses the query, lets Answer find a page or an error text, and
 * then chooses the content coding for a page. Both outcomes leave through SendBytes, which ties
 * the bytes to a shared owner because they are sent after the handler has returned.
 */
#include "board/board_server.h"

#include <charconv>
#include <memory>

#include "board/board_request.h"
#include "board/content_coding.h"
#include "board/stored_pages.h"

namespace tovrik {

namespace {

constexpr const char* kPlainText = "text/plain; charset=UTF-8";

// `page` points into the stored board and is set exactly when the status is 200; otherwise `error`
// holds the text to send.
struct PageOrError {
  int status = 200;
  const StoredPage* page = nullptr;
  std::string error;
};

// Gives null for zero, for a number past the last message and for one that overflows size_t;
// message 1 is at index 0.
const StoredPage* FindMessage(const StoredTopic& topic, const std::string& digits) {
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc{} || number < 1 || number > topic.messages.size()) return nullptr;
  return &topic.messages[number - 1];
}

PageOrError Answer(const StoredBoard& board, const BoardRequest& request) {
  const std::string& topicId =
      std::visit([](const auto& r) -> const std::string& { return r.topicId; }, request);
  const auto topic = board.topics.find(topicId);
  if (topic == board.topics.end())
    return {404, nullptr, "no topic \"" + topicId + "\" on this board"};
  if (std::holds_alternative<MessageListRequest>(request)) return {200, &topic->second.list, {}};
  const std::string& number = std::get<MessageRequest>(request).messageNumber;
  const StoredPage* message = FindMessage(topic->second, number);
  if (message == nullptr) return {404, nullptr, "no message " + number + " in topic " + topicId};
  return {200, message, {}};
}

std::string_view QueryOf(std::string_view target) {
  const std::size_t mark = target.find('?');
  return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

// Several Accept-Encoding fields mean what one field with their values joined by "," means.
std::string AcceptEncoding(const httplib::Request& request) {
  // Fields "gzip" and "br" become "gzip,br"; with no such field the result is empty.
  std::string joined;
  const auto [first, last] = request.headers.equal_range("Accept-Encoding");
  for (auto field = first; field != last; ++field) {
    if (!joined.empty()) joined += ',';
    joined += field->second;
  }
  return joined;
}

// With a content provider of known length cpp-httplib sends the bytes as they are; a body
// given to set_content it would compress again on every request. `owner` keeps `bytes` alive.
void SendBytes(httplib::Response& response, std::shared_ptr<const void> owner,
               std::string_view bytes, const std::string& contentType) {
  // The lambda holds its own copy of `owner`, so the view stays valid until the response drops the
  // provider. `offset` is where the next piece begins within `bytes`.
  response.set_content_provider(
      bytes.size(), contentType,
      [owner = std::move(owner), bytes](std::size_t offset, std::size_t length,
                                        httplib::DataSink& sink) {
        return sink.write(bytes.data() + offset, length);
      });
}

}  // namespace

void AddBoardHandlers(httplib::Server& server, const Board& board, PageCharset charset) {
  // The handler and each page response being sent share this one board, which is const, so the
  // worker threads can read it without a lock.
  auto stored = std::make_shared<const StoredBoard>(StorePages(board, charset));
  server.Get("/bbs", [stored](const httplib::Request& request, httplib::Response& response) {
    PageOrError answer;
    try {
      answer = Answer(*stored, ParseBoardQuery(QueryOf(request.target)));
    } catch (const BadBoardQuery& error) {
      answer = {400, nullptr, error.what()};
    }
    response.status = answer.status;
    if (answer.page == nullptr) {
      // The text lives on the heap and `text` is copied, not moved, into the call: the view made
      // from *text in the same argument list must not depend on which argument is evaluated first.
      auto text = std::make_shared<const std::string>(answer.error + "\n");
      SendBytes(response, text, *text, kPlainText);
      return;
    }
    const ContentCoding coding = ChooseContentCoding(AcceptEncoding(request));
    // Set before the coding is looked at, since even an uncompressed page was chosen by that
    // header.
    response.set_header("Vary", "Accept-Encoding");
    if (coding != ContentCoding::Identity) {
      response.set_header("Content-Encoding", std::string(ContentCodingName(coding)));
    }
    SendBytes(response, stored, answer.page->In(coding), stored->contentType);
  });
}

}  // namespace tovrik
