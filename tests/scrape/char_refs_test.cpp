/*
 * Checks DecodeCharRefs, which turns HTML character references into UTF-16 text, and bunkaiX,
 * which writes the decoded subject into a string passed by reference. Tables pair an input with
 * its exact expected text, and the last test lets source and destination share storage.
 */
#include "scrape/char_refs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scrape/title_cleaning.h"

namespace tovrik {
namespace {

struct DecodeCase {
  std::u16string text;
  std::u16string decoded;
};

// Names are case-sensitive. nbsp, amp, lt, gt and quot also work without ";" unless an ASCII
// letter follows, so "&nbspb" stays, while copy, eacute and numbers need the ";". Decoding is a
// single pass: "&amp;lt;" gives "&lt;", not "<". Zero, surrogates and values past 10FFFF, even
// with twenty digits, give U+FFFD.
TEST(DecodeCharRefs, DecodesCompleteKnownReferencesAndKeepsTheRest) {
  const std::vector<DecodeCase> cases = {
      {u"", u""},
      {u"plain news; nbsp", u"plain news; nbsp"},
      {u"a&nbsp;b", u"a b"},
      {u"a&nbspb", u"a&nbspb"},
      {u"投稿者&nbsp太郎", u"投稿者 太郎"},
      {u"&nbsp;&nbsp;", u"  "},
      {u"&gt;&gt;123", u">>123"},
      {u"&amp;&lt;&gt;&quot;", u"&<>\""},
      {u"&amp &lt &gt &quot", u"& < > \""},
      {u"&lt", u"<"},
      {u"&ampersand &ltd", u"&ampersand &ltd"},
      {u"&copy;&eacute;&Eacute;&hellip;&euro;&thetasym;", u"©éÉ…€ϑ"},
      {u"&copy &eacute", u"&copy &eacute"},
      {u"&AMP; &Nbsp; &unknown; &; & && &#", u"&AMP; &Nbsp; &unknown; &; & && &#"},
      {u"&&amp;", u"&&"},
      {u"&amp;lt;", u"&lt;"},
      {u"&#65;&#x41;&#X41;&#0065;", u"AAAA"},
      {u"&#12354;", u"あ"},
      {u"&#x1F600;&#128512;", u"\U0001F600\U0001F600"},
      {u"&#0;&#xD800;&#xDFFF;&#x110000;&#99999999999999999999;", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {u"&#x10FFFF;", u"\U0010FFFF"},
      {u"&#65 &#; &#x; &#xG; &# 65; &#-1;", u"&#65 &#; &#x; &#xG; &# 65; &#-1;"},
      {u"\U0001F600 &lt;\U0001F600", u"\U0001F600 <\U0001F600"},
      {u"subject<", u"subject<"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(DecodeCharRefs(c.text), c.decoded);
  }
}

TEST(bunkaiX, ReplacesCleanTitleWithTheDecodedSubject) {
  const std::vector<DecodeCase> cases = {
      {u"", u""},
      {u"news&nbsp;flash<", u"news flash<"},
      {u"Re:&nbsp;ドル円&gt;&gt;下げ;spbn<", u"Re: ドル円>>下げ;spbn<"},
      {u"NBSP ＆ｎｂｓｐ；\U00020B9F<", u"NBSP ＆ｎｂｓｐ；\U00020B9F<"},
      {u"円高の行方<", u"円高の行方<"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    // Starts non-empty so that the empty source proves the old subject is cleared.
    std::u16string CleanTitle = u"the previous subject";
    bunkaiX(c.text, CleanTitle);
    EXPECT_EQ(CleanTitle, c.decoded);
  }
}

TEST(bunkaiX, LeavesItsSourceAlone) {
  const std::u16string szSRC = u"a&amp;b<";
  std::u16string CleanTitle;
  bunkaiX(szSRC, CleanTitle);
  EXPECT_EQ(szSRC, u"a&amp;b<");
  EXPECT_EQ(CleanTitle, u"a&b<");

  // CleanTitle's storage is reused, so a source inside it must still read as it was.
  CleanTitle = u"x&amp;y&lt;z<";
  // The substring starts after the "&", so "amp;" is plain text and only "&lt;" is decoded.
  bunkaiX(std::u16string_view(CleanTitle).substr(2), CleanTitle);
  EXPECT_EQ(CleanTitle, u"amp;y<z<");
  CleanTitle = u"x&amp;y<";
  bunkaiX(CleanTitle, CleanTitle);
  EXPECT_EQ(CleanTitle, u"x&y<");
}

}  // namespace
}  // namespace tovrik
