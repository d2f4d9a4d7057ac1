/*
 * Writes an answer's status line and header fields into one string, up to and including the empty
 * line that ends the head. The caller passes the body length and decides whether the connection
 * stays open; the rest comes from the BoardAnswer and the clock. The fields are written in their
 * final order, so a new one must be put at its alphabetical place.
 */
#include "board/server/answer_head.h"

#include <algorithm>
#include <chrono>

#include "board/server/http_date.h"

namespace tovrik {

namespace {

void Field(std::string& head, std::string_view name, std::string_view value) {
  head += name;
  head += ": ";
  head += value;
  head += "\r\n";
}

}  // namespace

std::string AnswerHead(const BoardAnswer& answer, std::size_t bodyLength, bool keepAlive,
                       unsigned version) {
  // A 304 has no body, so the fields describing one are left out, while ETag, Cache-Control, Date
  // and Vary stay.
  const bool full = answer.status != 304;
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " ";
  head += ReasonPhrase(answer.status);
  head += "\r\n";
  if (answer.status == 405) Field(head, "Allow", "GET, HEAD");
  if (!answer.cacheControl.empty()) Field(head, "Cache-Control", answer.cacheControl);
  // HTTP/1.1 keeps a connection open unless told otherwise, so only older versions need to hear
  // "keep-alive".
  if (!keepAlive) {
    Field(head, "Connection", "close");
  } else if (version < 11) {
    Field(head, "Connection", "keep-alive");
  }
  if (full && answer.isPage && answer.coding != ContentCoding::Identity) {
    Field(head, "Content-Encoding", ContentCodingName(answer.coding));
  }
  if (full) Field(head, "Content-Length", std::to_string(bodyLength));
  if (!answer.contentType.empty()) Field(head, "Content-Type", answer.contentType);
  // Read once, so that Date and the cap on Last-Modified use the same moment.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  Field(head, "Date", CachedHttpDate(now));
  if (answer.isPage) Field(head, "ETag", answer.page->Tag(answer.coding));
  if (keepAlive) Field(head, "Keep-Alive", "timeout=" + std::to_string(kKeepAliveSeconds));
  // Never later than Date, as RFC 9110 §8.8.2.1 asks: a file's time may be ahead of the clock.
  if (full && answer.isPage) {
    Field(head, "Last-Modified", HttpDate(std::min(answer.page->modified(), now)));
  }
  if (answer.isPage) Field(head, "Vary", "Accept-Encoding");
  head += "X-Content-Type-Options: nosniff\r\n\r\n";
  return head;
}

}  // namespace tovrik
