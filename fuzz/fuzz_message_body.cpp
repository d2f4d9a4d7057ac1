// The message body walk on any page text, against the steps of the rules over the plain scan.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "scrape/char_refs.h"
#include "scrape/is_num.h"
#include "scrape/message_body.h"

namespace tovrik::fuzz {
namespace {

// The sixth to the eightieth fragment after the anchor; each raw text longer than four units
// gives a line, decoded; the end marker or a number ends the walk after its line.
std::vector<std::u16string> PlainBodyWalk(std::u16string_view text) {
  const auto spans = PlainFragmentScan(text, true);
  const auto fragment = [&](size_t i) { return text.substr(spans[i].first, spans[i].second); };
  size_t anchor = 0;
  while (anchor < spans.size() &&
         fragment(anchor).find(u"投稿者&nbsp") == std::u16string_view::npos) {
    ++anchor;
  }
  std::vector<std::u16string> lines;
  for (size_t cursor = anchor + 6; cursor <= anchor + 80 && cursor < spans.size(); ++cursor) {
    const std::u16string_view inner = fragment(cursor).substr(1, fragment(cursor).size() - 2);
    if (inner.size() > 4) lines.push_back(DecodeCharRefs(inner));
    if (fragment(cursor).find(u"前のメッセージ") != std::u16string_view::npos) break;
    if (IsNum(inner)) break;
  }
  return lines;
}

}  // namespace
}  // namespace tovrik::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovrik::fuzz;
  const std::u16string text = TextOfBytes({data, size});
  const auto lines = tovrik::WalkMessageBody(text);
  Require(lines.size() <= 75, "at most 75 body lines");
  Require(std::vector<std::u16string>(lines.begin(), lines.end()) == PlainBodyWalk(text),
          "lines as the rules' steps give them");
  return 0;
}
