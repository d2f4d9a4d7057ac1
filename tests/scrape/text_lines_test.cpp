/*
 * Fills a TextLines through AddLine from a list of strings, then checks that size, empty,
 * iteration and indexing all give that list back.
 */
#include "scrape/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrik {
namespace {

using Texts = std::vector<std::u16string>;

TextLines LinesOf(const Texts& texts) {
  TextLines lines;
  for (const std::u16string& text : texts) {
    // Appending, unlike assigning, leaves whatever the buffer already holds in place.
    lines.AddLine([&text](std::u16string& buffer) { buffer.append(text); });
  }
  return lines;
}

// Empty lines count, and growing the buffer keeps the earlier lines whole.
TEST(TextLines, GivesBackEveryLineInOrder) {
  // No line at all and one line without text are different cases: size and empty must go by lines,
  // not characters.
  const std::vector<Texts> cases = {
      {},
      {u""},
      {u"", u"", u"x"},
      {u"ドル円", u"",
       u"a line long enough to grow the buffer more than once, " + Texts::value_type(500, u'x')},
  };
  for (const Texts& texts : cases) {
    const TextLines lines = LinesOf(texts);
    EXPECT_EQ(lines.size(), texts.size());
    EXPECT_EQ(lines.empty(), texts.empty());
    EXPECT_EQ(Texts(lines.begin(), lines.end()), texts);
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(lines[i], texts[i]) << i;
  }
}

}  // namespace
}  // namespace tovrik
