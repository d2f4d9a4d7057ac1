#pragma once
// Cutting a page text into fragments: each run from a ">" up to and including the next "<".
// Two readers of the same fragments: the body walk (WalkMessageBody) reads a FragmentList, cut
// whole, by index from its anchor; the list walk (WalkMessageList) reads a FragmentStream, cut
// only as far as it reads, as it stops at its end marker (found with MarkerSearch).

#include <array>
#include <cstddef>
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

// The fragments of one page text, as views into it, read by index: the text must outlive the
// list.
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

namespace fragments_detail {

// What the cutter carries from one block of the text into the next.
struct CutterCarry {
  uint64_t openInLastUnit = 0;
  uint64_t runCarry = 0;
  uint32_t lastStop = 0;
};

}  // namespace fragments_detail

// The same fragments one at a time, cut only as far as they are read: a walk that stops early
// leaves the rest of the page uncut. The text must outlive the stream; the same length limit.
class FragmentStream {
 public:
  FragmentStream(std::u16string_view pageText, FragmentPattern pattern);

  // The next fragment with both brackets; false once the text holds no more.
  bool Next(std::u16string_view& fragment) {
    if (taken_ == ready_ && !CutAhead()) return false;
    const auto [offset, length] = readySpans_[taken_++];
    fragment = {text_.data() + offset, length};
    return true;
  }

 private:
  // Cuts blocks while another block's fragments would still fit; false at the text's end.
  bool CutAhead();

  std::u16string_view text_;
  FragmentPattern pattern_;
  size_t nextBlock_ = 0;
  fragments_detail::CutterCarry carry_;
  // Fragments cut ahead, so that most reads find one ready. At most 22 end in one block of 64
  // units, as each ends three units or more after the one before.
  static constexpr size_t kMostPerBlock = 22;
  std::array<std::pair<uint32_t, uint32_t>, 64> readySpans_;
  size_t ready_ = 0;
  size_t taken_ = 0;
};

// Whether the fragments of one page text contain a marker, asked in page order: the text ahead
// is searched in long strides rather than fragment by fragment. The text must outlive it.
class MarkerSearch {
 public:
  // Throws std::invalid_argument for an empty marker.
  MarkerSearch(std::u16string_view pageText, std::u16string_view marker);
  // fragment views the page text and starts after every fragment asked about before.
  bool In(std::u16string_view fragment) {
    const auto start = static_cast<size_t>(fragment.data() - text_.data());
    const size_t end = start + fragment.size();
    // Most fragments lie between the search's last stride and what it found, if anything.
    if (found_ < start || (found_ == kNone && searched_ < end)) SearchAhead(start, end);
    return end >= marker_.size() && found_ <= end - marker_.size();
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  void SearchAhead(size_t start, size_t end);

  std::u16string_view text_;
  std::u16string_view marker_;
  size_t found_ = kNone;  // the first occurrence at or after the fragment last asked about
  size_t searched_ = 0;   // without found_, no occurrence starts between that fragment and here
};

// The index of the first fragment whose text contains marker, or -1 when none does.
int32_t FirstFragmentContaining(const FragmentList& fragments, std::u16string_view marker);

}  // namespace tovrik
