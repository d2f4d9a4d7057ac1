/*
 * Checks IsNum against a table of UTF-16 texts, each paired with the verdict expected of it. A
 * text passes when the whole of it is a decimal number: sign, fraction and exponent are optional,
 * and spaces or tabs may stand around it. Line feeds, no-break spaces and digits outside ASCII
 * fail, and so does a value too large for a double.
 */
#include "scrape/is_num.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrik {
namespace {

struct NumCase {
  std::u16string text;
  bool isNum;
};

// The long rows turn on value, not length: 308 nines stay below the largest double, about 1.8E308,
// and 309 nines do not, while 400 zeros before a 5 are still just 5.
const std::vector<NumCase> kNumCases = {
    {u"123", true},
    {u" 42 ", true},
    {u"\t42\t", true},
    {u"-1.5", true},
    {u"+7", true},
    {u"1E3", true},
    {u"1e3", true},
    {u"2.5e-3", true},
    {u"1E+3", true},
    {u"007", true},
    {u"5.", true},
    {u".5", true},
    {u"-.5e2", true},
    {u"1E308", true},
    {u"1E-999", true},  // underflows to zero, still a number
    {u"0E99999999999999999999", true},
    {u"1E999", false},
    {u"-1E999", false},
    {u"0.0001E99999999999999", false},
    {u"", false},
    {u"  ", false},
    {u"\t", false},
    {u"abc", false},
    {u"12a", false},
    {u"a12", false},
    {u"1 2", false},
    {u"2024/05/01", false},
    {u"12:30", false},
    {u"1,000", false},
    {u"0x1A", false},
    {u"inf", false},
    {u"-infinity", false},
    {u"nan", false},
    {u".", false},
    {u"-", false},
    {u"+-1", false},
    {u"- 1", false},
    {u"1e", false},
    {u"1e+", false},
    {u"e3", false},
    {u"1.2.3", false},
    {u"\n1", false},
    {u"1\u00A0", false},
    {u"\uFF11\uFF12", false},  // full-width digits
    {u"\u0661", false},        // Arabic-Indic one
    {std::u16string(u"1\0", 2), false},
    // Where a double's range ends, written without an exponent.
    {std::u16string(308, u'9'), true},
    {std::u16string(309, u'9'), false},
    {u"1" + std::u16string(308, u'0'), true},
    {u"2" + std::u16string(308, u'0') + u".5", false},
    {std::u16string(400, u'0') + u"5", true},
    {u"0." + std::u16string(400, u'0') + u"1", true},
};

TEST(IsNum, AcceptsExactlyWholeDecimalNumbers) {
  for (const NumCase& c : kNumCases) {
    // The rows share one expectation, so the trace is what tells which text failed.
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(IsNum(c.text), c.isNum);
  }
}

}  // namespace
}  // namespace tovrik
