#pragma once
// Cutting a page text into fragments: each run from a ">" up to and including the next "<".

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrik {

// ">[^<>]+<" and ">[^<>/]+<": the body pattern also refuses a "/" inside the run.
enum class FragmentPattern { List, Body };
inline constexpr FragmentPattern ListFragmentPattern = FragmentPattern::List;
inline constexpr FragmentPattern BodyFragmentPattern = FragmentPattern::Body;

// A read at an index outside 0..Count-1; what() names the index and the count.
class FragmentIndexError : public std::out_of_range {
 public:
  FragmentIndexError(int32_t index, int32_t count);
};

// The fragments of one page text, as views into it: the text must outlive the list.
class FragmentList {
 public:
  int32_t Count() const;
  std::u16string_view FragmentText(int32_t i) const;  // with both brackets
  std::u16string_view InnerText(int32_t i) const;     // without them

 private:
  friend FragmentList CutFragments(std::u16string_view pageText, FragmentPattern pattern);
  std::u16string_view text_;
  std::vector<std::pair<uint32_t, uint32_t>> spans_;  // offset and length of each fragment
};

// All leftmost, non-overlapping matches of the pattern, in one linear scan. Throws
// std::length_error for a page text longer than INT32_MAX code units.
FragmentList CutFragments(std::u16string_view pageText, FragmentPattern pattern);

// The index of the first fragment whose text contains marker, or -1 when none does.
int32_t FirstFragmentContaining(const FragmentList& fragments, std::u16string_view marker);

}  // namespace tovrik
