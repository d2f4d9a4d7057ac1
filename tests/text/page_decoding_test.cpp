/*
 * Feeds DecodePage a body and a Content-Type value and compares the UTF-16 text that comes back.
 * DecodeCase rows give both arguments in full and settle where the charset is taken from: header,
 * byte order mark, meta tag, or UTF-8 by default. LabelCase rows put one label into the header and
 * settle which encoding it means. The samples near the top spell one phrase in several encodings,
 * so a wrong choice shows as different text. The tests after the tables use random or broken
 * input, the limit of the meta search and several threads.
 */
#include "text/page_decoding.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tovrik {
namespace {

// Accepts a surrogate only as a high one followed at once by a low one. For D83D DE00 the first
// unit finds its partner and the extra step passes over it, so a low surrogate met at the top of
// the loop has no partner and fails the text.
bool IsWellFormedUtf16(std::u16string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char16_t unit = text[at];
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (at + 1 == text.size() || text[at + 1] < 0xDC00 || text[at + 1] > 0xDFFF) return false;
      ++at;
    }
  }
  return true;
}

// "日本語のページ" in each of the charsets the board may use.
constexpr std::u16string_view kJapanese = u"日本語のページ";
const std::string kShiftJis = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x79\x81\x5b\x83\x57";
const std::string kEucJp = "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xa5\xda\xa1\xbc\xa5\xb8";
// ESC $ B switches to two-byte JIS and ESC ( B back to ASCII, so the 14 bytes between them are
// seven pairs, 20 bytes in all. Each of those 14 is the EUC-JP byte without its high bit: 日 is 46
// 7C here and C6 FC in kEucJp.
const std::string kIso2022Jp =
    "\x1b\x24\x42\x46\x7c\x4b\x5c\x38\x6c\x24\x4e\x25\x5a\x21\x3c\x25\x38\x1b\x28\x42";
// An ordinary literal, so these bytes are UTF-8 only while the source file and the compiler's
// execution character set both are.
const std::string kUtf8 = "日本語のページ";

// The name becomes part of the test's name, so it must be made of letters, digits or underscores
// and be unique within its table; Utf8 may stand in two tables because their prefixes differ.
struct DecodeCase {
  std::string name;
  std::string body;
  std::string contentType;
  std::u16string expected;
};

// googletest finds this by argument-dependent lookup and prints the name for a failed case instead
// of dumping the struct.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class DecodePageTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodePageTest, DecodesAsDeclared) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(DecodePage(c.body, c.contentType), c.expected);
}

// Expected text for a body with ASCII markup around the sample. Such markup decodes to itself in
// the encodings used with it, so Japanese(u"<p>") is "<p>日本語のページ".
std::u16string Japanese(std::u16string_view before = u"", std::u16string_view after = u"") {
  return std::u16string(before) + std::u16string(kJapanese) + std::u16string(after);
}

// A known label wins over a meta tag; an unknown one, such as cp932, counts as no header charset
// and the meta tag decides. Key and label match in any letter case, and the label may be quoted.
// In WindowsExtensions the pairs EE E0 and FB FC both give 髙.
INSTANTIATE_TEST_SUITE_P(
    HeaderCharset, DecodePageTest,
    testing::Values(
        DecodeCase{"ShiftJis", kShiftJis, "text/html; charset=Shift_JIS", Japanese()},
        DecodeCase{"ShiftJisHyphen", kShiftJis, "text/html; charset=shift-jis", Japanese()},
        DecodeCase{"Sjis", kShiftJis, "text/html;charset=sjis", Japanese()},
        DecodeCase{"XSjis", kShiftJis, "text/html; charset=x-sjis", Japanese()},
        DecodeCase{"Windows31J", kShiftJis, "text/html; charset=windows-31j", Japanese()},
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
        // ICU's name of Windows-31J, which no browser takes.
        DecodeCase{"IcuAliasFallsToMeta", "<meta charset=sjis>" + kShiftJis,
                   "text/html; charset=cp932", Japanese(u"<meta charset=sjis>")},
        DecodeCase{"EmptyFallsToDefault", kUtf8, "text/html; charset=", Japanese()}),
    [](const auto& info) { return info.param.name; });

// The mark is not part of the text, and it picks the byte order: E5 65 after FF FE and 65 E5 after
// FE FF are both U+65E5, 日. In WinsOverMeta the tag names Shift_JIS but the body is read as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    ByteOrderMark, DecodePageTest,
    testing::Values(DecodeCase{"Utf8", "\xEF\xBB\xBF" + kUtf8, "text/html", Japanese()},
                    DecodeCase{"Utf16Le", std::string("\xFF\xFE\xE5\x65\x42\x66", 6), "", u"日時"},
                    DecodeCase{"Utf16Be", std::string("\xFE\xFF\x65\xE5\x66\x42", 6), "", u"日時"},
                    DecodeCase{"WinsOverMeta", "\xEF\xBB\xBF<meta charset=sjis>" + kUtf8, "",
                               Japanese(u"<meta charset=sjis>")}),
    [](const auto& info) { return info.param.name; });

// The tag stays in the text, so the expected strings repeat it. An unknown label lets the search
// go on to the next tag, but utf-16 is known: it is read as UTF-8 and stops the search, so the
// sjis tag behind it has no effect. An http-equiv tag counts only when it says content-type, in
// either order of attributes. For Replacement the whole body, tag included, becomes one U+FFFD.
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
        DecodeCase{"Utf16EndsTheSearch", "<meta charset=utf-16><meta charset=sjis>" + kUtf8, "",
                   Japanese(u"<meta charset=utf-16><meta charset=sjis>")},
        DecodeCase{"Replacement", "<meta charset=iso-2022-kr>" + kUtf8, "", u"\uFFFD"},
        DecodeCase{"EbcdicFallsToNextMeta", "<meta charset=cp037><meta charset=euc-jp>" + kEucJp,
                   "", Japanese(u"<meta charset=cp037><meta charset=euc-jp>")},
        DecodeCase{"MetaNameMustEnd", "<metacharset=sjis>" + kUtf8, "",
                   Japanese(u"<metacharset=sjis>")}),
    [](const auto& info) { return info.param.name; });

// Literals are split because a hex escape takes every hex digit that follows: \xFFb would be one
// escape. A sequence cut off at the end, E6 97 or 93, gives one U+FFFD, as does the unmapped pair
// 85 40, and the ASCII letter after an error is kept.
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

struct LabelCase {
  std::string label;
  std::string body;
  std::u16string expected;
};

void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.label; }

class LabelTest : public testing::TestWithParam<LabelCase> {};

TEST_P(LabelTest, DecodesAsABrowserDoes) {
  const LabelCase& c = GetParam();
  EXPECT_EQ(DecodePage(c.body, "text/html; charset=" + c.label), c.expected);
}

// Turns a label into a name googletest accepts: anything but letters and digits becomes '_', so
// iso-2022-jp gives iso_2022_jp_11. The index keeps equal labels apart: ms932 occurs twice among
// the Japanese rows, as ms932_4 and ms932_7.
std::string LabelTestName(const testing::TestParamInfo<LabelCase>& info) {
  std::string name;
  // The cast below matters: std::isalnum is undefined for a negative value other than EOF, which a
  // plain char outside ASCII may be.
  for (const char c : info.param.label)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name + "_" + std::to_string(info.index);
}

// The Encoding Standard's labels, a byte of each encoding that tells it from its neighbours.
INSTANTIATE_TEST_SUITE_P(
    Japanese, LabelTest,
    testing::Values(
        LabelCase{"shift_jis", kShiftJis, Japanese()}, LabelCase{"sjis", kShiftJis, Japanese()},
        LabelCase{"windows-31j", kShiftJis, Japanese()}, LabelCase{"x-sjis", kShiftJis, Japanese()},
        LabelCase{"ms932", kShiftJis, Japanese()}, LabelCase{"ms_kanji", kShiftJis, Japanese()},
        LabelCase{"csshiftjis", kShiftJis, Japanese()},
        // Windows' extensions under every label: NEC special, IBM kanji.
        LabelCase{"ms932", "\x87\x40\xfb\xfc", u"①髙"}, LabelCase{"euc-jp", kEucJp, Japanese()},
        LabelCase{"x-euc-jp", kEucJp, Japanese()},
        LabelCase{"cseucpkdfmtjapanese", kEucJp, Japanese()},
        LabelCase{"iso-2022-jp", kIso2022Jp, Japanese()},
        LabelCase{"csiso2022jp", kIso2022Jp, Japanese()}),
    LabelTestName);

// Lengths are given by hand because UTF-16 bytes can hold zeros, at which a string built from a
// plain literal would end. Without a mark, utf-16 and ucs-2 read little-endian. The broken row
// holds the units D800, 0041, DC00, D800: no two of them form a pair, so the three surrogates
// become U+FFFD and A stays. In the next row D83D DE00 is a true pair, 0x10000 + (0x3D << 10) +
// 0x200 = U+1F600.
INSTANTIATE_TEST_SUITE_P(
    Unicode, LabelTest,
    testing::Values(LabelCase{"utf-8", kUtf8, Japanese()}, LabelCase{"utf8", kUtf8, Japanese()},
                    LabelCase{"unicode-1-1-utf-8", kUtf8, Japanese()},
                    LabelCase{"unicode11utf8", kUtf8, Japanese()},
                    LabelCase{"unicode20utf8", kUtf8, Japanese()},
                    LabelCase{"x-unicode20utf8", kUtf8, Japanese()},
                    LabelCase{"\t UTF8 \f", kUtf8, Japanese()},
                    LabelCase{"utf-16", std::string("\xE5\x65", 2), u"日"},
                    LabelCase{"ucs-2", std::string("\xE5\x65", 2), u"日"},
                    LabelCase{"utf-16le", std::string("\xE5\x65", 2), u"日"},
                    LabelCase{"utf-16be", std::string("\x65\xE5", 2), u"日"},
                    LabelCase{"unicodefffe", std::string("\x65\xE5", 2), u"日"},
                    // A broken pair, both ways round, and a lead surrogate at the end.
                    LabelCase{"utf-16le", std::string("\x00\xD8\x41\x00\x00\xDC\x00\xD8", 8),
                              u"\uFFFDA\uFFFD\uFFFD"},
                    LabelCase{"utf-16le", std::string("\x3D\xD8\x00\xDE", 4), u"\U0001F600"},
                    LabelCase{"gb18030", "\x90\x30\x81\x30", u"\U00010000"}),
    LabelTestName);

// Byte 80 is € in windows-1252 but a control character in real Latin-1, so it shows which of them
// iso-8859-1 means. For gbk, C4 E3 is an ordinary pair and 81 30 81 30 a four-byte code for
// U+0080; for euc-kr, 81 41 exists only in the windows-949 extension.
INSTANTIATE_TEST_SUITE_P(
    OtherScripts, LabelTest,
    testing::Values(
        // Latin-1 and ASCII are windows-1252 to a browser.
        LabelCase{"iso-8859-1", "\xE9\x80", u"é€"}, LabelCase{"us-ascii", "\xE9\x80", u"é€"},
        LabelCase{"latin1", "\xE9\x80", u"é€"}, LabelCase{"iso-8859-2", "\xB1", u"ą"},
        LabelCase{"iso-8859-5", "\xB0", u"А"}, LabelCase{"greek", "\xC1", u"Α"},
        LabelCase{"hebrew", "\xE0", u"א"}, LabelCase{"logical", "\xE0", u"א"},
        LabelCase{"latin5", "\xD0", u"Ğ"}, LabelCase{"iso-8859-15", "\xA4", u"€"},
        LabelCase{"koi8-r", "\xC1", u"а"}, LabelCase{"koi8-u", "\xA4", u"є"},
        LabelCase{"cp1251", "\xC0", u"А"}, LabelCase{"windows-1250", "\xB9", u"ą"},
        LabelCase{"ibm866", "\x80", u"А"}, LabelCase{"macintosh", "\x80", u"Ä"},
        LabelCase{"x-mac-cyrillic", "\x80", u"А"}, LabelCase{"tis-620", "\xA1", u"ก"},
        // GBK decodes as gb18030, four-byte sequences too.
        LabelCase{"gbk", "\xC4\xE3\x81\x30\x81\x30", u"你\u0080"},
        LabelCase{"gb2312", "\xC4\xE3", u"你"}, LabelCase{"big5", "\xA4\x40", u"一"},
        // Big5 is Big5-HKSCS: F9 FE is its U+FFED, where plain Big5 has U+2593.
        LabelCase{"big5", "\xF9\xFE", u"\uFFED"},
        // EUC-KR is windows-949, with its extra syllables.
        LabelCase{"euc-kr", "\xB0\xA1\x81\x41", u"가갂"},
        LabelCase{"ks_c_5601-1987", "\xB0\xA1", u"가"}),
    LabelTestName);

// Encodings a browser will not decode: any bytes are one U+FFFD, and no bytes nothing.
INSTANTIATE_TEST_SUITE_P(Replacement, LabelTest,
                         testing::Values(LabelCase{"iso-2022-kr", "abc", u"\uFFFD"},
                                         LabelCase{"csiso2022kr", "abc", u"\uFFFD"},
                                         LabelCase{"hz-gb-2312", "abc", u"\uFFFD"},
                                         LabelCase{"iso-2022-cn", "abc", u"\uFFFD"},
                                         LabelCase{"iso-2022-cn-ext", "abc", u"\uFFFD"},
                                         LabelCase{"replacement", "abc", u"\uFFFD"},
                                         LabelCase{"iso-2022-kr", "", u""}),
                         LabelTestName);

// Charsets ICU has and no browser takes, ICU's aliases and options: read as no label, UTF-8
// here, so that "+2AA-" (U+D800 in UTF-7) stays as it is.
INSTANTIATE_TEST_SUITE_P(
    NoLabel, LabelTest,
    testing::Values(LabelCase{"utf-7", "+2AA-", u"+2AA-"}, LabelCase{"utf7", "+2AA-", u"+2AA-"},
                    LabelCase{"imap-mailbox-name", "&2AA-", u"&2AA-"},
                    LabelCase{"scsu", "\x0F\xD8\x00", u"\x0F\uFFFD\u0000"},
                    LabelCase{"bocu-1", "\xFB\x41", u"\uFFFDA"},
                    LabelCase{"cesu-8", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                    LabelCase{"lmbcs-1", "\x14\xD8", u"\x14\uFFFD"}, LabelCase{"utf-32", "A", u"A"},
                    LabelCase{"ibm-943", kUtf8, Japanese()},
                    LabelCase{"x11-compound-text", "A", u"A"},
                    LabelCase{"windows-31j,swaplfnl", kUtf8, Japanese()},
                    LabelCase{"utf-8,locale=ja", kUtf8, Japanese()},
                    LabelCase{"ISO_2022,locale=ja,version=0", kUtf8, Japanese()},
                    LabelCase{"x-user-defined", kUtf8, Japanese()}),
    LabelTestName);

// Checks no exact text, only that surrogates are paired. Names that are not taken as labels, such
// as utf-7 and scsu, are listed too: were they honoured, their decoders could give a lone
// surrogate.
TEST(DecodePage, GivesWellFormedTextUnderEveryKindOfLabel) {
  std::mt19937 random(30003);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const char* charset : {"utf-16le", "utf-16be", "gb18030", "big5", "euc-kr", "utf-8",
                              "shift_jis", "euc-jp", "iso-2022-jp", "utf-7", "scsu", "cesu-8",
                              "bocu-1", "imap-mailbox-name", "lmbcs-1", "replacement"}) {
    for (int round = 0; round < 300; ++round) {
      std::string body(round % 48, '\0');
      // Every third round sets the bits of 0xD8 in each byte, which leaves D8..DF or F8..FF. Half
      // of these values are the high byte of a surrogate, against 8 in 256 for plain random bytes,
      // so broken and whole pairs turn up often.
      for (char& c : body) c = static_cast<char>(byte(random) | (round % 3 == 0 ? 0xD8 : 0));
      const std::u16string text = DecodePage(body, std::string("charset=") + charset);
      ASSERT_TRUE(IsWellFormedUtf16(text)) << charset << " round " << round;
    }
  }
}

TEST(DecodePage, LooksForMetaOnlyInTheFirst1024Bytes) {
  const std::string meta = "<meta charset=sjis>";
  // The tag is 19 bytes, so 1005 spaces put its last byte at the end of the first 1024. All of
  // that is ASCII, one unit a byte, and the sample therefore starts at unit 1024.
  const std::string endsAtTheLimit = std::string(1024 - meta.size(), ' ') + meta;
  EXPECT_EQ(DecodePage(endsAtTheLimit + kShiftJis, "").substr(1024), kJapanese);

  // Here the tag begins just after the limit and is not seen. The Shift_JIS bytes are then read as
  // UTF-8, where 93 cannot start a character; finding U+FFFD shows that the body was decoded with
  // the default and not just dropped.
  const std::u16string beyond = DecodePage(std::string(1024, ' ') + meta + kShiftJis, "");
  EXPECT_EQ(beyond.find(kJapanese), std::u16string::npos);
  EXPECT_NE(beyond.find(u'\uFFFD'), std::u16string::npos);
}

TEST(DecodePage, SurvivesBrokenDeclarations) {
  // Heads stop inside a tag, a quoted value or, as FF FE 41 does, a UTF-16 unit. Each is tried
  // without a header, with an empty charset and with a quote that never closes; the text is
  // ignored, and only an exception fails the test.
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
  // One counter a thread, so no lock is needed; they are compared only after the joins.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (int round = 0; round < 200; ++round) {
        // Threads 0 and 2 decode EUC-JP in the rounds where 1 and 3 decode Shift_JIS, and each
        // switches every round, so decoder state carried between calls or threads could show as
        // wrong text.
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
