#include "text/icu_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrik {
namespace {

TEST(OpenIcuConverter, GivesNothingForAnUnknownName) {
  EXPECT_EQ(OpenIcuConverter("x-no-such-charset", UndecodableBytes::kReplace), nullptr);
}

struct UndecodableCase {
  const char* name;
  const char* converter;
  std::string bytes;
  std::u16string replaced;
  std::u16string skipped;
};

void PrintTo(const UndecodableCase& c, std::ostream* out) { *out << c.name; }

class UndecodableBytesTest : public testing::TestWithParam<UndecodableCase> {};

TEST_P(UndecodableBytesTest, WritesOneReplacementOrNothing) {
  const UndecodableCase& c = GetParam();
  EXPECT_EQ(
      ConvertToUtf16(OpenIcuConverter(c.converter, UndecodableBytes::kReplace).get(), c.bytes),
      c.replaced);
  EXPECT_EQ(ConvertToUtf16(OpenIcuConverter(c.converter, UndecodableBytes::kSkip).get(), c.bytes),
            c.skipped);
}

// The bytes end in ASCII so that each case shows decoding goes on after the undecodable ones.
const std::string kInvalidUtf8 = "a\xFF\xE6\x97!";
// An unmapped pair, then a single byte for which ICU's own substitute would be U+001A.
const std::string kUnmappedWindows31J = "\x85\x40\xA0!";
const std::string kLoneEucJpLead = "\xC6\xFC\xC6!";

INSTANTIATE_TEST_SUITE_P(
    Converters, UndecodableBytesTest,
    testing::Values(UndecodableCase{"InvalidUtf8", "UTF-8", kInvalidUtf8, u"a\uFFFD\uFFFD!", u"a!"},
                    UndecodableCase{"UnmappedWindows31J", "windows-31j", kUnmappedWindows31J,
                                    u"\uFFFD\uFFFD!", u"!"},
                    UndecodableCase{"LoneEucJpLead", "EUC-JP", kLoneEucJpLead, u"日\uFFFD!",
                                    u"日!"}),
    [](const auto& info) { return std::string(info.param.name); });

// In SCSU's window on U+10000, each byte is a surrogate pair: twice as many units as bytes.
TEST(ConvertToUtf16, GrowsTheTextPastOneUnitPerByte) {
  const std::string bytes = std::string("\x0B\x00\x00", 3) + std::string(64, '\x80');
  std::u16string expected;
  for (int i = 0; i < 64; ++i) expected += u"\U00010000";
  EXPECT_EQ(ConvertToUtf16(OpenIcuConverter("SCSU", UndecodableBytes::kReplace).get(), bytes),
            expected);
}

}  // namespace
}  // namespace tovrik
