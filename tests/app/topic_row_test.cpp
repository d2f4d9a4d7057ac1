/*
 * Runs TopicRowOfWord over one table of words: those that round to a row from 0 to 100 give that
 * row, the others nullopt, written {} in the table.
 */
#include "app/topic_row.h"

#include <gtest/gtest.h>

namespace tovrik {
namespace {

TEST(TopicRowOfWord, ReadsDecimalRowsRoundingHalfToEven) {
  // The range applies after rounding: "100.5" goes to the even 100 and is a row, "100.51" goes to
  // 101 and is none, and "-0.4" becomes 0.
  const std::vector<std::pair<std::u16string, std::optional<int32_t>>> cases = {
      {u"3", 3},    {u"07", 7},   {u"0", 0},           {u"100", 100},   {u"2.5", 2},
      {u"3.5", 4},  {u"2.51", 3}, {u"+4", 4},          {u"-0.4", 0},    {u"\t5\t", 5},
      {u"101", {}}, {u"-1", {}},  {u"100.5", 100},     {u"100.51", {}}, {u"", {}},
      {u"abc", {}}, {u"1a", {}},  {u"1E1", 10},        {u"1E999", {}},  {u"0x10", {}},
      {u"１", {}},  {u"nan", {}}, {u"99999999999", {}}};
  for (const auto& [word, row] : cases) {
    EXPECT_EQ(TopicRowOfWord(word), row) << std::string(word.begin(), word.end());
  }
}

}  // namespace
}  // namespace tovrik
