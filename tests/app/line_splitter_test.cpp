/*
 * Pins down how bunkai splits a line at single spaces into the five slots of SelectionWords. Each
 * case splits two lines into the same object, so slots the second line does not reach must still
 * show the first line's words.
 */
#include "app/line_splitter.h"

#include <gtest/gtest.h>

namespace tovrik {
namespace {

using Slots = std::array<std::u16string, 5>;

Slots SlotsOf(const SelectionWords& words) {
  Slots slots;
  // Slot counts from 1, the array from 0.
  for (int n = 1; n <= 5; ++n) slots[n - 1] = words.Slot(n);
  return slots;
}

struct SplitCase {
  std::u16string earlier;  // split first, so its words show through where the line stops
  std::u16string line;
  Slots expected;
};

class BunkaiTest : public testing::TestWithParam<SplitCase> {};

TEST_P(BunkaiTest, FillsSlotsFromOneAndKeepsTheRest) {
  SelectionWords words;
  bunkai(GetParam().earlier, words);
  bunkai(GetParam().line, words);
  EXPECT_EQ(SlotsOf(words), GetParam().expected);
}

const std::u16string kFiveOld = u"o1 o2 o3 o4 o5";

// Two spaces in a row make an empty word, but nothing is written for the end of a line after its
// last space: "a " leaves o2, while "a  " empties slot 2 and leaves o3. Tabs and the ideographic
// space do not split, and words past the fifth are dropped. In the last case the double space
// empties slot 4, which puts the subject in slot 5.
INSTANTIATE_TEST_SUITE_P(
    Lines, BunkaiTest,
    testing::Values(SplitCase{kFiveOld, u"a b c", {u"a", u"b", u"c", u"o4", u"o5"}},
                    SplitCase{kFiveOld, u"a  b", {u"a", u"", u"b", u"o4", u"o5"}},
                    SplitCase{kFiveOld, u" a", {u"", u"a", u"o3", u"o4", u"o5"}},
                    SplitCase{kFiveOld, u"a ", {u"a", u"o2", u"o3", u"o4", u"o5"}},
                    SplitCase{kFiveOld, u"a  ", {u"a", u"", u"o3", u"o4", u"o5"}},
                    SplitCase{kFiveOld, u"1 2 3 4 5 6 7", {u"1", u"2", u"3", u"4", u"5"}},
                    SplitCase{kFiveOld, u"a\tb", {u"a\tb", u"o2", u"o3", u"o4", u"o5"}},
                    SplitCase{kFiveOld, u"a\u3000b", {u"a\u3000b", u"o2", u"o3", u"o4", u"o5"}},
                    SplitCase{u"x y z", u"", {u"x", u"y", u"z", u"", u""}},
                    SplitCase{u"w x y z", u"n", {u"n", u"x", u"y", u"z", u""}},
                    SplitCase{u"",
                              u"856 2026/12/19 10:15  >件名<",
                              {u"856", u"2026/12/19", u"10:15", u"", u">件名<"}}));

}  // namespace
}  // namespace tovrik
