#include "scrape/fragments.h"

#include <bit>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovrik {
namespace {

using Spans = std::vector<std::pair<uint32_t, uint32_t>>;

// Only these code units can begin, end or break a fragment; every other unit is skipped unread.
// "<" and ">" differ only in bit 1.
template <FragmentPattern kPattern>
bool IsStop(char16_t c) {
  return (c | 2) == u'>' || (kPattern == FragmentPattern::Body && c == u'/');
}

// A match is a ">" whose next stop is a "<" at least two units further on. Matches can never
// overlap or hide one another, so one pass over the stops finds exactly those of a global search.
class StopCutter {
 public:
  explicit StopCutter(Spans& spans) : spans_(spans) {}

  void At(uint32_t position, char16_t c) {
    if (c == u'>') {
      open_ = position;
      hasOpen_ = true;
      return;
    }
    if (c == u'<' && hasOpen_ && position - open_ > 1)
      spans_.emplace_back(open_, position - open_ + 1);
    hasOpen_ = false;
  }

 private:
  Spans& spans_;
  uint32_t open_ = 0;
  bool hasOpen_ = false;
};

#if defined(__SSE2__)
constexpr size_t kBlock = 16;

// One bit per code unit of the block at p that is a stop.
template <FragmentPattern kPattern>
uint32_t StopMask(const char16_t* p) {
  const __m128i two = _mm_set1_epi16(2);
  const __m128i bracket = _mm_set1_epi16(u'>');
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  __m128i lowStops = _mm_cmpeq_epi16(_mm_or_si128(low, two), bracket);
  __m128i highStops = _mm_cmpeq_epi16(_mm_or_si128(high, two), bracket);
  if constexpr (kPattern == FragmentPattern::Body) {
    const __m128i slash = _mm_set1_epi16(u'/');
    lowStops = _mm_or_si128(lowStops, _mm_cmpeq_epi16(low, slash));
    highStops = _mm_or_si128(highStops, _mm_cmpeq_epi16(high, slash));
  }
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(lowStops, highStops)));
}
#endif

template <FragmentPattern kPattern>
void Cut(std::u16string_view text, Spans& spans) {
  StopCutter cutter(spans);
  const char16_t* units = text.data();
  const size_t size = text.size();
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + kBlock <= size; i += kBlock) {
    for (uint32_t mask = StopMask<kPattern>(units + i); mask != 0; mask &= mask - 1) {
      const size_t position = i + static_cast<size_t>(std::countr_zero(mask));
      cutter.At(static_cast<uint32_t>(position), units[position]);
    }
  }
#endif
  for (; i < size; ++i) {
    if (IsStop<kPattern>(units[i])) cutter.At(static_cast<uint32_t>(i), units[i]);
  }
}

}  // namespace

FragmentIndexError::FragmentIndexError(int32_t index, int32_t count)
    : std::out_of_range("FragmentList: no fragment at index " + std::to_string(index) +
                        ", the page has " + std::to_string(count) + " fragments") {}

int32_t FragmentList::Count() const { return static_cast<int32_t>(spans_.size()); }

std::u16string_view FragmentList::FragmentText(int32_t i) const {
  if (i < 0 || i >= Count()) throw FragmentIndexError(i, Count());
  const auto [offset, length] = spans_[static_cast<size_t>(i)];
  return text_.substr(offset, length);
}

std::u16string_view FragmentList::InnerText(int32_t i) const {
  const std::u16string_view fragment = FragmentText(i);
  return fragment.substr(1, fragment.size() - 2);
}

FragmentList CutFragments(std::u16string_view pageText, FragmentPattern pattern) {
  // Keeps every offset, length, index and index sum of the walks well inside int32_t.
  constexpr size_t kLongestPage = std::numeric_limits<int32_t>::max();
  if (pageText.size() > kLongestPage) {
    throw std::length_error("CutFragments: a page text of " + std::to_string(pageText.size()) +
                            " code units is longer than " + std::to_string(kLongestPage));
  }
  FragmentList list;
  list.text_ = pageText;
  if (pattern == FragmentPattern::Body) {
    Cut<FragmentPattern::Body>(pageText, list.spans_);
  } else {
    Cut<FragmentPattern::List>(pageText, list.spans_);
  }
  return list;
}

int32_t FirstFragmentContaining(const FragmentList& fragments, std::u16string_view marker) {
  for (int32_t i = 0; i < fragments.Count(); ++i) {
    if (fragments.FragmentText(i).find(marker) != std::u16string_view::npos) return i;
  }
  return -1;
}

}  // namespace tovrik
