#include "scrape/message_list.h"

#include <array>
#include <cstddef>

#include "scrape/fragments.h"
#include "scrape/in_link.h"
#include "scrape/is_num.h"
#include "scrape/title_cleaning.h"

namespace tovrik {
namespace {

constexpr std::u16string_view kHeaderMarker = u"日時";
constexpr std::u16string_view kEndMarker = u"前の40件";
constexpr int32_t kScanLength = 450;
constexpr int32_t kDateOffset = 1;
constexpr int32_t kSubjectOffset = 7;
constexpr size_t kRowsPerPage = 40;
constexpr size_t kTypicalRowUnits = 64;

std::u16string_view Inner(std::u16string_view fragment) {
  return fragment.substr(1, fragment.size() - 2);
}

// The fragments from the header on, cut as the walk reaches them; the walk looks no further
// ahead than the subject, so the last eight are all it keeps.
class FragmentWindow {
 public:
  explicit FragmentWindow(FragmentStream& stream, std::u16string_view anchor) : stream_(stream) {
    fragments_[0] = anchor;
  }

  // Whether the page has a fragment at index i after the anchor; at most 7 past the last asked.
  bool Has(int32_t i) {
    std::u16string_view fragment;
    while (read_ <= i && !ended_) {
      if (stream_.Next(fragment)) {
        fragments_[Slot(read_++)] = fragment;
      } else {
        ended_ = true;
      }
    }
    return i < read_;
  }
  std::u16string_view operator[](int32_t i) const { return fragments_[Slot(i)]; }

 private:
  static size_t Slot(int32_t i) { return static_cast<size_t>(i) % kSlots; }

  static constexpr size_t kSlots = kSubjectOffset + 1;
  FragmentStream& stream_;
  std::array<std::u16string_view, kSlots> fragments_;
  int32_t read_ = 1;
  bool ended_ = false;
};

void AddRow(TextLines& rows, std::u16string_view numberText, std::u16string_view dateText,
            std::u16string_view cleanTitle) {
  rows.AddLine([&](std::u16string& text) {
    text.append(numberText).append(u" ").append(dateText).append(u"  >").append(cleanTitle);
  });
}

}  // namespace

TextLines WalkMessageList(std::u16string_view pageText, std::u16string& CleanTitle) {
  bool linksOlderRows = false;
  return WalkMessageList(pageText, CleanTitle, linksOlderRows);
}

TextLines WalkMessageList(std::u16string_view pageText, std::u16string& CleanTitle,
                          bool& linksOlderRows) {
  linksOlderRows = false;
  TextLines rows;
  FragmentStream stream(pageText, ListFragmentPattern);
  MarkerSearch header(pageText, kHeaderMarker);
  std::u16string_view anchor;
  do {
    if (!stream.Next(anchor)) return rows;
  } while (!header.In(anchor));

  // Indices count from the anchor; a field whose fragment lies past the end keeps what the
  // previous pass read.
  FragmentWindow fragments(stream, anchor);
  MarkerSearch end(pageText, kEndMarker);
  std::u16string_view numberText;
  std::u16string_view dateText;
  std::u16string_view subjectText;
  int32_t cursor = 0;
  do {
    numberText = Inner(fragments[cursor]);
    if (fragments.Has(cursor + kDateOffset)) dateText = Inner(fragments[cursor + kDateOffset]);
    if (fragments.Has(cursor + kSubjectOffset)) {
      subjectText = fragments[cursor + kSubjectOffset].substr(1);
    }
    if (IsNum(numberText)) {
      bunkaiX(subjectText, CleanTitle);
      if (rows.empty()) rows.Reserve(kRowsPerPage, kRowsPerPage * kTypicalRowUnits);
      AddRow(rows, numberText, dateText, CleanTitle);
    }
    ++cursor;
    if (cursor == kScanLength || !fragments.Has(cursor)) return rows;
  } while (!end.In(fragments[cursor]));
  linksOlderRows = StandsInLink(pageText, fragments[cursor]);
  return rows;
}

}  // namespace tovrik
