/*
 * Turns an answer's fields into the text that goes before its body, and makes two fixed answers
 * for requests that never reach the board's pages. The optional fields are added in place, each
 * under its own condition, and the blank line comes last.
 */
#include "board/answer_head.h"

namespace tovrik {

namespace {

// A status without a case here goes out as "Unknown", so a new status needs one.
std::string_view Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Unknown";
  }
}

}  // namespace

std::string AnswerHead(const BoardAnswer& answer, std::size_t bodyLength, bool keepAlive) {
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " ";
  head += Reason(answer.status);
  head += "\r\n";
  if (!keepAlive) head += "Connection: close\r\n";
  if (answer.isPage && answer.coding != ContentCoding::Identity) {
    head += "Content-Encoding: ";
    head += ContentCodingName(answer.coding);
    head += "\r\n";
  }
  head += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
  if (!answer.contentType.empty()) {
    head += "Content-Type: ";
    head += answer.contentType;
    head += "\r\n";
  }
  if (keepAlive) head += "Keep-Alive: timeout=" + std::to_string(kKeepAliveSeconds) + "\r\n";
  // Vary stands on uncoded pages too, since a cache must know that another Accept-Encoding can get
  // other bytes.
  if (answer.isPage) head += "Vary: Accept-Encoding\r\n";
  head += "\r\n";
  return head;
}

BoardAnswer HeadTooLargeAnswer() {
  return {
      431,   "text/plain; charset=UTF-8",
      false, ContentCoding::Identity,
      {},    "the request's head is larger than " + std::to_string(kMaxHeadBytes / 1024) + " KB\n"};
}

BoardAnswer BadRequestAnswer() { return {400, {}, false, ContentCoding::Identity, {}, {}}; }

}  // namespace tovrik
