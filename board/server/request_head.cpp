/*
 * Judges the head of a request that Beast has parsed. CheckRequestHead tests the Host fields
 * first, then the framing, for which TransferCodings gathers the codings and FramingRefusal picks
 * a status; the first fault found decides the refusal. RequestLineRefusal works on the raw line
 * instead, and RequestPreconditions collects its fields through JoinedField. No state is kept
 * between calls.
 */
#include "board/server/request_head.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "board/server/field_text.h"
#include "board/server/request_target.h"

namespace tovrik {

namespace {

namespace http = boost::beast::http;

// The codings of every Transfer-Encoding field, in order, without their parameters.
std::vector<std::string_view> TransferCodings(const RequestHead& request) {
  // The views point into the request's field values, so the request must outlive them. "gzip, ,
  // chunked;q=1" gives "gzip" and "chunked": the empty element is dropped.
  std::vector<std::string_view> codings;
  const auto [first, last] = request.equal_range(http::field::transfer_encoding);
  for (auto field = first; field != last; ++field) {
    std::string_view list = field->value();
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      const std::string_view element = Trimmed(list.substr(0, comma));
      if (!element.empty()) codings.push_back(Trimmed(element.substr(0, element.find(';'))));
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
  }
  return codings;
}

// 0 when the framing is one the board can read past.
int FramingRefusal(const std::vector<std::string_view>& codings) {
  // {"chunked"} gives 0, {"gzip", "chunked"} 501 and {"chunked", "gzip"} 400: the last coding is
  // judged before the number of codings.
  if (codings.empty()) return 0;
  if (!EqualsIgnoringCase(codings.back(), "chunked")) return 400;
  return codings.size() == 1 ? 0 : 501;
}

}  // namespace

HeadVerdict CheckRequestHead(const http::request_parser<http::empty_body>& parser) {
  const RequestHead& request = parser.get();
  const std::size_t hosts = request.count(http::field::host);
  // Version 11 is HTTP/1.1. HTTP/1.0 may leave Host out, but may not send two.
  if ((request.version() >= 11 && hosts != 1) || hosts > 1) return {400, false};
  if (hosts == 1 && !IsValidHost(request[http::field::host])) return {400, false};
  const std::vector<std::string_view> codings = TransferCodings(request);
  if (const int refusal = FramingRefusal(codings); refusal != 0) return {refusal, false};
  // A body is left unread, and with it the connection; HTTP/1.0 with Transfer-Encoding has
  // framing that cannot be trusted, so it closes too.
  return {0, parser.keep_alive() && parser.is_done() && codings.empty()};
}

int RequestLineRefusal(std::string_view line) {
  // With nothing but "\r" in the line the search gives npos, and npos + 1 wraps to 0, which leaves
  // an empty line.
  line = line.substr(0, line.find_last_not_of('\r') + 1);
  constexpr std::string_view kName = " HTTP/";
  const std::size_t at = line.rfind(kName);
  if (at == std::string_view::npos) return 0;
  const std::string_view version = line.substr(at + kName.size());
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (version.size() == 3 && digit(version[0]) && version[1] == '.' && digit(version[2]) &&
      version[0] != '1') {
    return 505;
  }
  return 0;
}

std::optional<std::string> JoinedField(const RequestHead& request, http::field name) {
  std::optional<std::string> joined;
  const auto [first, last] = request.equal_range(name);
  for (auto field = first; field != last; ++field) {
    // Whether `joined` is set, not whether it has text, tells a later field from the first, so an
    // empty first value still gets its comma: "" and "a" give ",a".
    if (joined) {
      *joined += ',';
    } else {
      joined.emplace();
    }
    *joined += field->value();
  }
  return joined;
}

Preconditions RequestPreconditions(const RequestHead& request) {
  return {JoinedField(request, http::field::if_match),
          JoinedField(request, http::field::if_none_match),
          JoinedField(request, http::field::if_modified_since),
          JoinedField(request, http::field::if_unmodified_since)};
}

}  // namespace tovrik
