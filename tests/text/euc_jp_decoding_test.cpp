/*
 * Compares DecodeCommonEucJp with ICU's own EUC-JP converter as the reference. The function gives
 * either the whole text or std::nullopt, and DecodePage must return ICU's text in both cases, so
 * the pair sweep, the listed cases and the random strings put the same bytes to all three. The
 * last test calls the function from several threads at once.
 */
#include "text/euc_jp_decoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "text/icu_conversion.h"
#include "text/page_decoding.h"

namespace tovrik {
namespace {

constexpr const char* kEucJpPage = "text/html; charset=EUC-JP";

// What ICU alone makes of bytes, with U+FFFD for what it cannot decode, as pages get it.
std::u16string IcuEucJp(const std::string& bytes) {
  // The converter is opened anew for each call, so a lead byte left over from one input cannot
  // join the next; the temporary that owns it lives until ConvertToUtf16 has returned.
  return ConvertToUtf16(OpenIcuConverter("EUC-JP", UndecodableBytes::kReplace).get(), bytes);
}

std::string Pair(unsigned lead, unsigned trail) {
  return {static_cast<char>(lead), static_cast<char>(trail)};
}

TEST(DecodeCommonEucJp, TakesExactlyThePairsThatIcuMapsToOneUnit) {
  for (unsigned lead = 0xA1; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
      const std::string pair = Pair(lead, trail);
      const std::u16string icu = IcuEucJp(pair);
      // One unit is not enough to call a pair mapped: A9 A1 also gives a single unit, U+FFFD.
      const bool icuMaps = icu.size() == 1 && icu[0] != u'\uFFFD';
      const auto fast = DecodeCommonEucJp(pair);
      // Fails both ways: for a pair that ICU maps and the fast path refuses, and for one it takes
      // although ICU has no mapping.
      ASSERT_EQ(fast.has_value(), icuMaps) << std::hex << lead << ' ' << trail;
      if (fast) {
        ASSERT_EQ(*fast, icu) << std::hex << lead << ' ' << trail;
      }
      ASSERT_EQ(DecodePage(pair, kEucJpPage), icu) << std::hex << lead << ' ' << trail;
    }
  }
}

TEST(DecodeCommonEucJp, GivesEveryAsciiByteAsIs) {
  std::string ascii;
  std::u16string widened;
  for (char16_t byte = 0; byte < 0x80; ++byte) {
    ascii += static_cast<char>(byte);
    widened += byte;
  }
  EXPECT_EQ(IcuEucJp(ascii), widened);
  EXPECT_EQ(DecodeCommonEucJp(ascii), widened);
  // Empty input must give an engaged optional with empty text; std::nullopt would compare unequal
  // to u"".
  EXPECT_EQ(DecodeCommonEucJp(""), u"");
}

struct Fallback {
  std::string name;
  std::string bytes;
  std::u16string expected;
};

void PrintTo(const Fallback& c, std::ostream* out) { *out << c.name; }

class EucJpFallbackTest : public testing::TestWithParam<Fallback> {};

// Past the ASCII of a long block, so that the block copy meets the odd byte too.
const std::string kMarkup = "<td class=\"m\"><a href=\"/t/1\">";

TEST_P(EucJpFallbackTest, IsLeftToIcu) {
  const Fallback& c = GetParam();
  // One odd byte refuses the whole string: HalfWidthKana opens with A5 AB, a pair ICU maps, yet no
  // partial text may come back.
  EXPECT_EQ(DecodeCommonEucJp(c.bytes), std::nullopt);
  EXPECT_EQ(IcuEucJp(c.bytes), c.expected);
  EXPECT_EQ(DecodePage(c.bytes, kEucJpPage), c.expected);
}

// The counts of U+FFFD follow ICU: A4 FF is one error, so A4 FF A2 gives two with the cut-off A2,
// while in A4 41 the ASCII byte survives as A.
INSTANTIATE_TEST_SUITE_P(, EucJpFallbackTest,
                         testing::Values(Fallback{"HalfWidthKana", "\xa5\xab\x8e\xb6", u"カｶ"},
                                         Fallback{"JisX0212", kMarkup + "\x8f\xb0\xa1",
                                                  u"<td class=\"m\"><a href=\"/t/1\">丂"},
                                         Fallback{"LoneLeadAtTheEnd", "a\xa4", u"a\uFFFD"},
                                         Fallback{"LeadBeforeAscii", "\xa4\x41", u"\uFFFDA"},
                                         Fallback{"LeadBeforeFF", "\xa4\xff\xa2", u"\uFFFD\uFFFD"},
                                         Fallback{"UnmappedPair", "\xa4\xa2\xa9\xa1", u"あ\uFFFD"},
                                         Fallback{"C1Byte", kMarkup + "\x80",
                                                  u"<td class=\"m\"><a href=\"/t/1\">\u0080"},
                                         Fallback{"ByteA0", "\xa0", u"\uFFFD"},
                                         Fallback{"TrailFF", "\xa4\xff", u"\uFFFD"},
                                         Fallback{"LeadFF", "\xff\xa1", u"\uFFFD\uFFFD"},
                                         Fallback{"ByteFF", "\xff", u"\uFFFD"}));

// Tokens of ASCII bytes, runs of them as long as markup, pairs in 0xA1..0xFE and now and then any
// byte at all or one at the edge of a range.
std::string RandomEucJpLike(std::mt19937& random) {
  std::uniform_int_distribution<int> tokens(0, 48);
  std::uniform_int_distribution<int> kind(0, 99);
  std::uniform_int_distribution<int> ascii(0, 0x7F);
  std::uniform_int_distribution<int> runLength(2, 40);
  std::uniform_int_distribution<int> code(0xA1, 0xFE);
  std::uniform_int_distribution<int> any(0, 0xFF);
  static constexpr std::string_view kEdgeBytes = "\x7f\x80\x8e\x8f\xa0\xa1\xfe\xff";
  std::uniform_int_distribution<std::size_t> edge(0, kEdgeBytes.size() - 1);
  std::string bytes;
  for (int token = tokens(random); token > 0; --token) {
    // Of 100 values, 45 give one ASCII byte, 15 a run, 37 a pair, 2 any byte and 1 an edge byte;
    // the odd bytes stay rare so that many strings remain fully decodable.
    const int k = kind(random);
    if (k < 45) {
      bytes += static_cast<char>(ascii(random));
    } else if (k < 60) {
      for (int length = runLength(random); length > 0; --length) {
        bytes += static_cast<char>(ascii(random));
      }
    } else if (k < 97) {
      bytes += Pair(code(random), code(random));
    } else if (k < 99) {
      bytes += static_cast<char>(any(random));
    } else {
      bytes += kEdgeBytes[edge(random)];
    }
  }
  return bytes;
}

TEST(DecodeCommonEucJp, AgreesWithIcuOnRandomBytes) {
  std::mt19937 random(20261220);
  int taken = 0;
  for (int run = 0; run < 4000; ++run) {
    const std::string bytes = RandomEucJpLike(random);
    const std::u16string icu = IcuEucJp(bytes);
    const auto fast = DecodeCommonEucJp(bytes);
    if (fast) {
      ++taken;
      ASSERT_EQ(*fast, icu) << testing::PrintToString(bytes);
    }
    ASSERT_EQ(DecodePage(bytes, kEucJpPage), icu) << testing::PrintToString(bytes);
  }
  // std::nullopt passes the loop above, so without this floor a fast path that refused everything
  // would pass too.
  EXPECT_GT(taken, 400) << "too few inputs take the fast path to compare it";
}

TEST(DecodeCommonEucJp, BuildsItsTableOnceForThreadsAtOnce) {
  const std::string page = kMarkup + "\xc6\xfc\xcb\xdc\xb8\xec" + kMarkup;
  std::vector<std::thread> threads;
  // Sized before the threads start, since each holds a reference to its own element and growth
  // could move them; separate elements need no lock, and the joins come before the reads.
  std::vector<std::optional<std::u16string>> texts(8);
  for (auto& text : texts) threads.emplace_back([&text, &page] { text = DecodeCommonEucJp(page); });
  for (std::thread& thread : threads) thread.join();
  for (const auto& text : texts) EXPECT_EQ(text, IcuEucJp(page));
}

}  // namespace
}  // namespace tovrik
