// Title cleaning and character reference decoding on any text.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "scrape/char_refs.h"
#include "scrape/title_cleaning.h"

// The decoder and bunkaiX get the same text, so bunkaiX's title can be compared with the decoder's
// own result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovrik::fuzz;
  const std::u16string text = TextOfBytes({data, size});
  const std::u16string decoded = tovrik::DecodeCharRefs(text);
  Require(decoded.size() <= text.size(),
          "what a reference stands for is never longer than the reference");
  Require(text.find(u'&') != std::u16string::npos || decoded == text,
          "text without \"&\" passes unchanged");
  // Raw input may already hold a lone surrogate, so the result is held to well-formed UTF-16 only
  // when the input was.
  Require(!IsWellFormedUtf16(text) || IsWellFormedUtf16(decoded),
          "references never make a lone surrogate");

  // Starts non-empty, so that appending to the old title or leaving it in place would fail the
  // comparison below.
  std::u16string cleanTitle = u"the previous title";
  tovrik::bunkaiX(text, cleanTitle);
  Require(cleanTitle == decoded, "bunkaiX replaces CleanTitle with the decoded subject");
  return 0;
}
