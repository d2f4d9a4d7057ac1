#include "scrape/fragments.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovrik {
namespace {

using Spans = std::vector<std::pair<uint32_t, uint32_t>>;

// The text is read in blocks of 64 code units, one bit per unit in each mask.
constexpr size_t kBlock = 64;

struct StopMasks {
  uint64_t open = 0;   // ">"
  uint64_t close = 0;  // "<"
  uint64_t slash = 0;  // "/", a stop under the body pattern only
};

#if defined(__SSE2__)
uint64_t ByteMask(__m128i bytes, char c) {
  return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}

template <FragmentPattern kPattern>
StopMasks BlockMasks(const char16_t* units) {
  StopMasks masks;
  for (size_t i = 0; i < kBlock; i += 16) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
    // Saturating to bytes turns every unit above U+00FF into 0x00 or 0xFF, neither a stop.
    const __m128i bytes = _mm_packus_epi16(low, high);
    masks.open |= ByteMask(bytes, '>') << i;
    masks.close |= ByteMask(bytes, '<') << i;
    if constexpr (kPattern == FragmentPattern::Body) masks.slash |= ByteMask(bytes, '/') << i;
  }
  return masks;
}
#else
template <FragmentPattern kPattern>
StopMasks BlockMasks(const char16_t* units) {
  StopMasks masks;
  for (size_t i = 0; i < kBlock; ++i) {
    masks.open |= uint64_t{units[i] == u'>'} << i;
    masks.close |= uint64_t{units[i] == u'<'} << i;
    if constexpr (kPattern == FragmentPattern::Body) masks.slash |= uint64_t{units[i] == u'/'} << i;
  }
  return masks;
}
#endif

// A match is a ">" whose next stop is a "<" at least two units further on. Matches can never
// overlap or hide one another, so finding all such pairs gives exactly the global search.
class BlockCutter {
 public:
  explicit BlockCutter(Spans& spans) : spans_(spans) {}

  void Cut(uint32_t base, const StopMasks& masks) {
    const uint64_t stops = masks.open | masks.close | masks.slash;
    // Adding a bit just after each ">" to the mask of non-stops carries it through the run and
    // sets the bit of the run's end, the next stop; carries go on into the next block.
    const uint64_t gaps = ~stops;
    const uint64_t afterOpens = (masks.open << 1) | openInLastUnit_;
    openInLastUnit_ = masks.open >> 63;
    uint64_t landed = gaps + afterOpens;
    const uint64_t carry = landed < gaps;
    landed += runCarry_;
    runCarry_ = carry | (landed < runCarry_);
    // Each "<" so reached ends a fragment, unless it stands right after its ">".
    for (uint64_t ends = landed & masks.close & ~afterOpens; ends != 0; ends &= ends - 1) {
      const int end = std::countr_zero(ends);
      const uint64_t stopsBefore = stops & ((uint64_t{1} << end) - 1);
      const uint32_t start =
          stopsBefore != 0 ? base + 63 - std::countl_zero(stopsBefore) : lastStop_;
      spans_.emplace_back(start, base + end - start + 1);
    }
    if (stops != 0) lastStop_ = base + 63 - std::countl_zero(stops);
  }

 private:
  Spans& spans_;
  uint64_t openInLastUnit_ = 0;
  uint64_t runCarry_ = 0;
  uint32_t lastStop_ = 0;
};

template <FragmentPattern kPattern>
void Cut(std::u16string_view text, Spans& spans) {
  BlockCutter cutter(spans);
  size_t i = 0;
  for (; i + kBlock <= text.size(); i += kBlock) {
    cutter.Cut(static_cast<uint32_t>(i), BlockMasks<kPattern>(text.data() + i));
  }
  if (i == text.size()) return;
  // The last units, padded with units that are no stops.
  std::array<char16_t, kBlock> last;
  last.fill(u' ');
  std::copy(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), last.begin());
  cutter.Cut(static_cast<uint32_t>(i), BlockMasks<kPattern>(last.data()));
}

}  // namespace

FragmentIndexError::FragmentIndexError(int32_t index, int32_t count)
    : std::out_of_range("FragmentList: no fragment at index " + std::to_string(index) +
                        ", the page has " + std::to_string(count) + " fragments") {}

int32_t FragmentList::Count() const { return static_cast<int32_t>(spans_.size()); }

std::u16string_view FragmentList::FragmentText(int32_t i) const {
  if (i < 0 || i >= Count()) throw FragmentIndexError(i, Count());
  // The cutter made every span inside the text, so no further check is needed.
  const auto [offset, length] = spans_[static_cast<size_t>(i)];
  return {text_.data() + offset, length};
}

std::u16string_view FragmentList::InnerText(int32_t i) const {
  const std::u16string_view fragment = FragmentText(i);
  return {fragment.data() + 1, fragment.size() - 2};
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
