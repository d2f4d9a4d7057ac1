/*
 * Checks how StandsInLink decides whether a run of text on a page lies inside a link, from crafted
 * pages that each hold one fixed run. The table pairs near misses, such as a closed link or an
 * anchor without href, with real links; a second test covers a very long page.
 */
#include "scrape/in_link.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrik {
namespace {

// Includes the bracket that ends the tag before the text and the one that starts the next tag, so
// a page must have a tag border on both sides.
constexpr std::u16string_view kRun = u">前の40件<";

struct LinkCase {
  const char* name;
  std::u16string page;  // holds kRun once
  bool linked;
};

TEST(StandsInLink, TellsALinkFromPlainTextByTheTagsBeforeTheRun) {
  const LinkCase cases[] = {
      {"a link", u"<p><a href=\"/bbs?first=41\">前の40件</a></p>", true},
      {"inside further tags", u"<a href='x'><span><b>前の40件</b></span></a>", true},
      {"upper case, blanks around =", u"<A\nclass=n HREF = x>前の40件</A>", true},
      {"plain text after a closed link", u"<a href=\"m\">subject</a></td><span>前の40件</span>",
       false},
      {"a span only", u"<html><span class=\"off\">前の40件</span>", false},
      {"no tag at all", u">前の40件<", false},
      {"an anchor without href", u"<a name=\"older\">前の40件</a>", false},
      {"href only inside another attribute", u"<a title=\"xhref=y\">前の40件</a>", false},
      {"a longer tag name", u"<abbr href=\"x\">前の40件</abbr>", false},
      {"a link elsewhere on the page", u"<a href=x>up</a><p>前の40件</p>", false},
      {"href only in the text after a tag", u"<a name=x>y href=z<b>前の40件</b>", false},
  };
  for (const LinkCase& c : cases) {
    const size_t at = c.page.find(kRun);
    ASSERT_NE(at, std::u16string::npos) << c.name;
    // The run must be a view into the page itself; substr on the std::u16string would give a copy
    // elsewhere.
    const std::u16string_view page = c.page;
    EXPECT_EQ(StandsInLink(page, page.substr(at, kRun.size())), c.linked) << c.name;
  }
}

// A page of lone "<" before the run is read in one pass, not once per "<".
TEST(StandsInLink, ReadsAPageOfLoneOpeningBracketsAtOnce) {
  // About a million brackets.
  std::u16string page(std::size_t{1} << 20, u'<');
  page.insert(0, u"<a href=x>");
  page += kRun;
  const std::u16string_view text = page;
  EXPECT_TRUE(StandsInLink(text, text.substr(text.size() - kRun.size())));
}

}  // namespace
}  // namespace tovrik
