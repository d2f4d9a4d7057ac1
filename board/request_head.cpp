#include "board/request_head.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "board/field_text.h"

namespace tovrik {

namespace {

namespace http = boost::beast::http;

// The codings of every Transfer-Encoding field, in order, without their parameters.
std::vector<std::string_view> TransferCodings(const http::request<http::empty_body>& request) {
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
  if (codings.empty()) return 0;
  if (!EqualsIgnoringCase(codings.back(), "chunked")) return 400;
  return codings.size() == 1 ? 0 : 501;
}

}  // namespace

HeadVerdict CheckRequestHead(const http::request_parser<http::empty_body>& parser) {
  const http::request<http::empty_body>& request = parser.get();
  if (request.version() >= 11 && request.count(http::field::host) != 1) return {400, false};
  const std::vector<std::string_view> codings = TransferCodings(request);
  if (const int refusal = FramingRefusal(codings); refusal != 0) return {refusal, false};
  // A body is left unread, and with it the connection; HTTP/1.0 with Transfer-Encoding has
  // framing that cannot be trusted, so it closes too.
  return {0, parser.keep_alive() && parser.is_done() && codings.empty()};
}

}  // namespace tovrik
