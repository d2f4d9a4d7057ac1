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

using fragments_detail::CutterCarry;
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
// Calls emit(offset, length) for each fragment that ends in the block at base.
template <typename Emit>
void CutBlock(uint32_t base, const StopMasks& masks, CutterCarry& carry, Emit&& emit) {
  const uint64_t stops = masks.open | masks.close | masks.slash;
  // Adding a bit just after each ">" to the mask of non-stops carries it through the run and
  // sets the bit of the run's end, the next stop; carries go on into the next block.
  const uint64_t gaps = ~stops;
  const uint64_t afterOpens = (masks.open << 1) | carry.openInLastUnit;
  carry.openInLastUnit = masks.open >> 63;
  uint64_t landed = gaps + afterOpens;
  const uint64_t overflow = landed < gaps;
  landed += carry.runCarry;
  carry.runCarry = overflow | (landed < carry.runCarry);
  // Each "<" so reached ends a fragment, unless it stands right after its ">".
  for (uint64_t ends = landed & masks.close & ~afterOpens; ends != 0; ends &= ends - 1) {
    const int end = std::countr_zero(ends);
    const uint64_t stopsBefore = stops & ((uint64_t{1} << end) - 1);
    const uint32_t start =
        stopsBefore != 0 ? base + 63 - std::countl_zero(stopsBefore) : carry.lastStop;
    emit(start, base + end - start + 1);
  }
  if (stops != 0) carry.lastStop = base + 63 - std::countl_zero(stops);
}

// The masks of the block at offset, the units past the text's end read as no stops.
template <FragmentPattern kPattern>
StopMasks MasksAt(std::u16string_view text, size_t offset) {
  if (offset + kBlock <= text.size()) return BlockMasks<kPattern>(text.data() + offset);
  std::array<char16_t, kBlock> last;
  last.fill(u' ');
  std::copy(text.begin() + static_cast<std::ptrdiff_t>(offset), text.end(), last.begin());
  return BlockMasks<kPattern>(last.data());
}

template <FragmentPattern kPattern>
void Cut(std::u16string_view text, Spans& spans) {
  CutterCarry carry;
  const auto emit = [&spans](uint32_t offset, uint32_t length) {
    spans.emplace_back(offset, length);
  };
  for (size_t i = 0; i < text.size(); i += kBlock) {
    CutBlock(static_cast<uint32_t>(i), MasksAt<kPattern>(text, i), carry, emit);
  }
}

void CheckLength(std::u16string_view pageText, const char* where) {
  // Keeps every offset, length, index and index sum of the walks well inside int32_t.
  constexpr size_t kLongestPage = std::numeric_limits<int32_t>::max();
  if (pageText.size() > kLongestPage) {
    throw std::length_error(std::string(where) + ": a page text of " +
                            std::to_string(pageText.size()) + " code units is longer than " +
                            std::to_string(kLongestPage));
  }
}

// The first unit equal to c from from up to limit, or limit.
size_t FindUnit(const char16_t* text, size_t from, size_t limit, char16_t c) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
  for (; from + 16 <= limit; from += 16) {
    const auto* units = reinterpret_cast<const __m128i*>(text + from);
    const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(units), wanted);
    const __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(units + 1), wanted);
    // Two bits per unit.
    const uint32_t hits = static_cast<uint32_t>(_mm_movemask_epi8(low)) |
                          static_cast<uint32_t>(_mm_movemask_epi8(high)) << 16;
    if (hits != 0) return from + std::countr_zero(hits) / 2;
  }
#endif
  for (; from < limit; ++from) {
    if (text[from] == c) return from;
  }
  return limit;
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
  CheckLength(pageText, "CutFragments");
  FragmentList list;
  list.text_ = pageText;
  if (pattern == FragmentPattern::Body) {
    Cut<FragmentPattern::Body>(pageText, list.spans_);
  } else {
    Cut<FragmentPattern::List>(pageText, list.spans_);
  }
  return list;
}

FragmentStream::FragmentStream(std::u16string_view pageText, FragmentPattern pattern)
    : text_(pageText), pattern_(pattern) {
  CheckLength(pageText, "FragmentStream");
}

bool FragmentStream::CutAhead() {
  ready_ = taken_ = 0;
  const auto emit = [this](uint32_t offset, uint32_t length) {
    readySpans_[ready_++] = {offset, length};
  };
  while (nextBlock_ < text_.size() && ready_ + kMostPerBlock <= readySpans_.size()) {
    const auto base = static_cast<uint32_t>(nextBlock_);
    if (pattern_ == FragmentPattern::Body) {
      CutBlock(base, MasksAt<FragmentPattern::Body>(text_, nextBlock_), carry_, emit);
    } else {
      CutBlock(base, MasksAt<FragmentPattern::List>(text_, nextBlock_), carry_, emit);
    }
    nextBlock_ += kBlock;
  }
  return ready_ != 0;
}

MarkerSearch::MarkerSearch(std::u16string_view pageText, std::u16string_view marker)
    : text_(pageText), marker_(marker) {
  if (marker.empty()) throw std::invalid_argument("MarkerSearch: the marker is empty");
}

void MarkerSearch::SearchAhead(size_t start, size_t end) {
  // Each search looks this far ahead at least, so that a page asks for few of them.
  constexpr size_t kStride = 2048;
  if (found_ != kNone && found_ < start) found_ = kNone;
  if (found_ == kNone) searched_ = std::max(searched_, start);
  // An occurrence that ends in this fragment starts before its end.
  while (found_ == kNone && searched_ < end) {
    const size_t limit = std::min(text_.size(), std::max(end, searched_ + kStride));
    const size_t at = FindUnit(text_.data(), searched_, limit, marker_.front());
    if (at == limit) {
      searched_ = limit;
    } else if (text_.substr(at, marker_.size()) == marker_) {
      found_ = at;
      searched_ = at + 1;
    } else {
      searched_ = at + 1;
    }
  }
}

int32_t FirstFragmentContaining(const FragmentList& fragments, std::u16string_view marker) {
  for (int32_t i = 0; i < fragments.Count(); ++i) {
    if (fragments.FragmentText(i).find(marker) != std::u16string_view::npos) return i;
  }
  return -1;
}

}  // namespace tovrik
