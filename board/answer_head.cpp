/*
 * Builds the head of an answer as one string, from the status line to the empty line that ends it,
 * so the body can follow directly.
 */
#include "board/answer_head.h"

namespace tovrik {

std::string AnswerHead(const BoardAnswer& answer, std::size_t bodyLength, bool keepAlive) {
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " ";
  head += ReasonPhrase(answer.status);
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
  // Sent for an uncompressed page too: a cache must know that the choice hung on the request's
  // header.
  if (answer.isPage) head += "Vary: Accept-Encoding\r\n";
  head += "X-Content-Type-Options: nosniff\r\n\r\n";
  return head;
}

}  // namespace tovrik
