#include "text/page_decoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tovrik {
namespace {

// "日本語のページ" in each of the charsets the board may use.
constexpr std::u16string_view kJapanese = u"日本語のページ";
const std::string kShiftJis = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x79\x81\x5b\x83\x57";
const std::string kEucJp = "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xa5\xda\xa1\xbc\xa5\xb8";
const std::string kIso2022Jp =
    "\x1b\x24\x42\x46\x7c\x4b\x5c\x38\x6c\x24\x4e\x25\x5a\x21\x3c\x25\x38\x1b\x28\x42";
const std::string kUtf8 = "日本語のページ";

struct DecodeCase {
  std::string name;
  std::string body;
  std::string contentType;
  std::u16string expected;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class DecodePageTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodePageTest, DecodesAsDeclared) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(DecodePage(c.body, c.contentType), c.expected);
}

std::u16string Japanese(std::u16string_view before = u"", std::u16string_view after = u"") {
  return std::u16string(before) + std::u16string(kJapanese) + std::u16string(after);
}

INSTANTIATE_TEST_SUITE_P(
    HeaderCharset, DecodePageTest,
    testing::Values(
        DecodeCase{"ShiftJis", kShiftJis, "text/html; charset=Shift_JIS", Japanese()},
        DecodeCase{"ShiftJisHyphen", kShiftJis, "text/html; charset=shift-jis", Japanese()},
        DecodeCase{"Sjis", kShiftJis, "text/html;charset=sjis", Japanese()},
        DecodeCase{"XSjis", kShiftJis, "text/html; charset=x-sjis", Japanese()},
        DecodeCase{"Windows31J", kShiftJis, "text/html; charset=windows-31j", Japanese()},
        DecodeCase{"Cp932", kShiftJis, "text/html; charset=CP932", Japanese()},
        DecodeCase{"Quoted", kShiftJis, "text/html; charset=\"Shift_JIS\"", Japanese()},
        DecodeCase{"UpperCaseKey", kShiftJis, "Text/HTML; CHARSET=SHIFT_JIS; x=y", Japanese()},
        DecodeCase{"EucJp", kEucJp, "text/html; charset=EUC-JP", Japanese()},
        DecodeCase{"Iso2022Jp", kIso2022Jp, "text/html; charset=iso-2022-jp", Japanese()},
        DecodeCase{"Utf8", kUtf8, "text/html; charset=utf-8", Japanese()},
        DecodeCase{"Utf8BomDropped", "\xEF\xBB\xBF" + kUtf8, "text/html; charset=UTF-8",
                   Japanese()},
        // Windows-31J, not plain Shift_JIS: NEC specials, NEC-selected and IBM kanji, and the
        // tilde and minus that Windows maps to the full-width forms.
        DecodeCase{"WindowsExtensions", "\x87\x40\x87\x8a\xee\xe0\xfb\xfc\x81\x60\x81\x7c",
                   "text/html; charset=Shift_JIS", u"①㈱髙髙～－"},
        DecodeCase{"OverridesMeta", "<meta charset=\"Shift_JIS\">" + kEucJp,
                   "text/html; charset=EUC-JP", Japanese(u"<meta charset=\"Shift_JIS\">")},
        DecodeCase{"UnknownFallsToMeta", "<meta charset=euc-jp>" + kEucJp,
                   "text/html; charset=x-no-such-charset", Japanese(u"<meta charset=euc-jp>")},
        DecodeCase{"EmptyFallsToDefault", kUtf8, "text/html; charset=", Japanese()}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    ByteOrderMark, DecodePageTest,
    testing::Values(DecodeCase{"Utf8", "\xEF\xBB\xBF" + kUtf8, "text/html", Japanese()},
                    DecodeCase{"Utf16Le", std::string("\xFF\xFE\xE5\x65\x42\x66", 6), "", u"日時"},
                    DecodeCase{"Utf16Be", std::string("\xFE\xFF\x65\xE5\x66\x42", 6), "", u"日時"},
                    DecodeCase{"WinsOverMeta", "\xEF\xBB\xBF<meta charset=sjis>" + kUtf8, "",
                               Japanese(u"<meta charset=sjis>")}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    MetaTag, DecodePageTest,
    testing::Values(
        DecodeCase{"CharsetQuoted", "<html><head><meta charset=\"Shift_JIS\"></head>" + kShiftJis,
                   "text/html", Japanese(u"<html><head><meta charset=\"Shift_JIS\"></head>")},
        DecodeCase{"CharsetUnquotedUpperCase", "<META CHARSET=EUC-JP>" + kEucJp, "",
                   Japanese(u"<META CHARSET=EUC-JP>")},
        DecodeCase{"CharsetSingleQuotedSelfClosing", "<meta charset='sjis' />" + kShiftJis, "",
                   Japanese(u"<meta charset='sjis' />")},
        DecodeCase{"HttpEquiv",
                   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">" +
                       kShiftJis,
                   "text/html",
                   Japanese(u"<meta http-equiv=\"Content-Type\" content=\"text/html; "
                            u"charset=Shift_JIS\">")},
        DecodeCase{"HttpEquivContentFirst",
                   "<meta content='text/html;charset=euc-jp' http-equiv=content-type>" + kEucJp, "",
                   Japanese(u"<meta content='text/html;charset=euc-jp' http-equiv=content-type>")},
        DecodeCase{"HttpEquivOtherThanContentTypeIgnored",
                   "<meta http-equiv=refresh content=\"0; charset=Shift_JIS\">" + kUtf8, "",
                   Japanese(u"<meta http-equiv=refresh content=\"0; charset=Shift_JIS\">")},
        DecodeCase{"UnknownFallsToNextMeta",
                   "<meta charset=nonsense><meta charset=sjis>" + kShiftJis, "",
                   Japanese(u"<meta charset=nonsense><meta charset=sjis>")},
        DecodeCase{"UnknownFallsToUtf8", "<meta charset=nonsense>" + kUtf8, "",
                   Japanese(u"<meta charset=nonsense>")},
        // A declaration readable as ASCII cannot mean UTF-16 or EBCDIC.
        DecodeCase{"Utf16ReadAsUtf8", "<meta charset=utf-16le>" + kUtf8, "",
                   Japanese(u"<meta charset=utf-16le>")},
        DecodeCase{"Ucs2ReadAsUtf8", "<meta charset=ucs-2>" + kUtf8, "",
                   Japanese(u"<meta charset=ucs-2>")},
        DecodeCase{"EbcdicFallsToNextMeta", "<meta charset=cp037><meta charset=euc-jp>" + kEucJp,
                   "", Japanese(u"<meta charset=cp037><meta charset=euc-jp>")},
        DecodeCase{"MetaNameMustEnd", "<metacharset=sjis>" + kUtf8, "",
                   Japanese(u"<metacharset=sjis>")}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(DefaultAndInvalid, DecodePageTest,
                         testing::Values(DecodeCase{"Empty", "", "", u""},
                                         DecodeCase{"Utf8Default", "<p>" + kUtf8, "text/html",
                                                    Japanese(u"<p>")},
                                         DecodeCase{"InvalidUtf8",
                                                    "a\xFF"
                                                    "b\xE6\x97",
                                                    "", u"a\uFFFDb\uFFFD"},
                                         DecodeCase{"InvalidShiftJis",
                                                    "\x93\xfa\x85\x40"
                                                    "a\x93",
                                                    "charset=sjis", u"日\uFFFDa\uFFFD"},
                                         DecodeCase{"InvalidEucJp",
                                                    "\xc6\xfc\xff"
                                                    "a",
                                                    "charset=euc-jp", u"日\uFFFDa"}),
                         [](const auto& info) { return info.param.name; });

TEST(DecodePage, LooksForMetaOnlyInTheFirst1024Bytes) {
  const std::string meta = "<meta charset=sjis>";
  const std::string endsAtTheLimit = std::string(1024 - meta.size(), ' ') + meta;
  EXPECT_EQ(DecodePage(endsAtTheLimit + kShiftJis, "").substr(1024), kJapanese);

  const std::u16string beyond = DecodePage(std::string(1024, ' ') + meta + kShiftJis, "");
  EXPECT_EQ(beyond.find(kJapanese), std::u16string::npos);
  EXPECT_NE(beyond.find(u'\uFFFD'), std::u16string::npos);
}

TEST(DecodePage, SurvivesBrokenDeclarations) {
  for (const char* head : {"<meta", "<meta ", "<meta charset", "<meta charset=", "<meta charset='",
                           "<meta charset=\"sjis", "<meta =x>",
                           "<meta content=\"charset=", "<meta http-equiv=content-type content='",
                           "\xFF\xFE\x41", "\xFE\xFF\xD8\x00"}) {
    EXPECT_NO_THROW(DecodePage(head, "")) << head;
    EXPECT_NO_THROW(DecodePage(head, "text/html; charset=")) << head;
    EXPECT_NO_THROW(DecodePage(head, "text/html; charset=\"")) << head;
  }
}

TEST(DecodePage, NeverFailsOnArbitraryBytes) {
  std::mt19937 random(1061457);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const char* charset : {"utf-8", "shift_jis", "euc-jp", "iso-2022-jp", "utf-16le", ""}) {
    for (int round = 0; round < 200; ++round) {
      std::string body(round % 64, '\0');
      for (char& c : body) c = static_cast<char>(byte(random));
      EXPECT_NO_THROW(DecodePage(body, std::string("text/html; charset=") + charset));
    }
  }
}

TEST(DecodePage, DecodesOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (int round = 0; round < 200; ++round) {
        const bool euc = (t + round) % 2 == 0;
        const std::u16string text =
            DecodePage(euc ? kEucJp : kShiftJis, euc ? "charset=euc-jp" : "charset=sjis");
        if (text != kJapanese) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tovrik
