// CutFragments under both patterns against the plain scan of the rules, fragment by fragment.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "scrape/fragments.h"

namespace tovrik::fuzz {
namespace {

// True only if both readers throw FragmentIndexError; a reader that returns gives false, and an
// exception of another type ends the run.
bool ReadFails(const FragmentList& fragments, int32_t index) {
  try {
    fragments.FragmentText(index);
  } catch (const FragmentIndexError&) {
    try {
      fragments.InnerText(index);
    } catch (const FragmentIndexError&) {
      return true;
    }
  }
  return false;
}

void CheckPattern(std::u16string_view text, FragmentPattern pattern) {
  const FragmentList fragments = CutFragments(text, pattern);
  // The body pattern is the one where "/" ends a run, hence the flag.
  const auto expected = PlainFragmentScan(text, pattern == BodyFragmentPattern);
  Require(fragments.Count() == static_cast<int32_t>(expected.size()), "fragment count");
  for (int32_t i = 0; i < fragments.Count(); ++i) {
    const auto [offset, length] = expected[static_cast<size_t>(i)];
    const std::u16string_view fragment = fragments.FragmentText(i);
    // Comparing addresses proves that the fragment points into the text; an equal copy elsewhere
    // fails.
    Require(fragment.data() == text.data() + offset && fragment.size() == length,
            "fragment text is the view of the plain scan's match");
    // Drops the ">" and the "<": ">ab<" has length 4 and leaves 2 units. A plain match holds at
    // least 3, so the subtraction cannot wrap.
    Require(fragments.InnerText(i) == text.substr(offset + 1, length - 2), "inner text");
  }
  // With no fragments this tries -1 and 0.
  Require(ReadFails(fragments, -1) && ReadFails(fragments, fragments.Count()),
          "reads outside 0..Count-1 fail");
}

}  // namespace
}  // namespace tovrik::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = tovrik::fuzz::TextOfBytes({data, size});
  tovrik::fuzz::CheckPattern(text, tovrik::ListFragmentPattern);
  tovrik::fuzz::CheckPattern(text, tovrik::BodyFragmentPattern);
  return 0;
}
