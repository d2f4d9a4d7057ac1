// Checks CutFragments, which cuts a page into pieces that run from ">" to the next "<", and
// FragmentStream, which hands out the same pieces one at a time. Tables of expected pieces are run
// through both, and random texts are compared with a PCRE2 global search that serves as the
// reference. MarkerSearch and FirstFragmentContaining, which look for a text inside those pieces,
// are checked against plain finds and known indexes. The code unit width must be defined before
// pcre2.h is included, as it makes the generic pcre2 names mean the 16-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 16
#include "scrape/fragments.h"

#include <gtest/gtest.h>
#include <pcre2.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tovrik {
namespace {

std::vector<std::u16string> Texts(const FragmentList& list) {
  std::vector<std::u16string> texts;
  for (int32_t i = 0; i < list.Count(); ++i) texts.emplace_back(list.FragmentText(i));
  return texts;
}

// The fragments as a stream gives them, each checked to be the list's own view.
std::vector<std::u16string> StreamTexts(std::u16string_view text, FragmentPattern pattern) {
  const FragmentList list = CutFragments(text, pattern);
  FragmentStream stream(text, pattern);
  std::vector<std::u16string> texts;
  std::u16string_view fragment;
  while (stream.Next(fragment)) {
    const auto i = static_cast<int32_t>(texts.size());
    // The count so far is the index of this fragment. It is tested against Count() first because
    // FragmentText throws past the end. Equal pointers show that the stream gives the same place
    // in the page, not merely equal text; lengths are covered when the caller compares the
    // returned strings.
    EXPECT_TRUE(i < list.Count() && fragment.data() == list.FragmentText(i).data()) << i;
    texts.emplace_back(fragment);
  }
  EXPECT_FALSE(stream.Next(fragment)) << "a stream at its end stays there";
  return texts;
}

struct CutCase {
  const char* name;
  std::u16string text;
  FragmentPattern pattern;
  std::vector<std::u16string> fragments;
};

// A run needs at least one unit and holds no bracket, and for the body pattern no slash either. In
// ">1/2<b>ok<" the slash spoils the first run for the body pattern, "b" lies outside, and ">ok<"
// is found. In the low-byte row the letters end in 3E, 3C, 2F and 3C, the codes of ">", "<" and
// "/", so comparing less than whole 16-bit units would go wrong there.
TEST(CutFragments, CutsWhatAGlobalSearchFinds) {
  const std::vector<CutCase> cases = {
      {"empty text", u"", ListFragmentPattern, {}},
      {"no bracket", u"plain text", ListFragmentPattern, {}},
      {"no >", u"a<b<c", ListFragmentPattern, {}},
      {"empty run", u"><", ListFragmentPattern, {}},
      {"> before the run", u">a>b<", ListFragmentPattern, {u">b<"}},
      {"back to back", u">1<>2<", ListFragmentPattern, {u">1<", u">2<"}},
      {"tags around", u"<td>123</td><td>abc</td>", ListFragmentPattern, {u">123<", u">abc<"}},
      {"slash, list", u">12/3<", ListFragmentPattern, {u">12/3<"}},
      {"slash, body", u">12/3<", BodyFragmentPattern, {}},
      {"slash run then a later run, body", u">1/2<b>ok<", BodyFragmentPattern, {u">ok<"}},
      {"> after a slash, body", u">1/>2<", BodyFragmentPattern, {u">2<"}},
      {"line breaks kept", u">\nabc\n<", ListFragmentPattern, {u">\nabc\n<"}},
      {"blanks kept", u"> a <", BodyFragmentPattern, {u"> a <"}},
      {"run without its <", u">abc", ListFragmentPattern, {}},
      {"ends at the first <", u">ab<c<", ListFragmentPattern, {u">ab<"}},
      {"references stay", u"<b>投稿者&nbsp;太郎</b>", BodyFragmentPattern, {u">投稿者&nbsp;太郎<"}},
      {"surrogate pair", u">\U0001F600<", ListFragmentPattern, {u">\U0001F600<"}},
      {"units with a bracket or slash in their low byte",
       u">\u013E\uFF3C\u802F\u5C3C<",
       BodyFragmentPattern,
       {u">\u013E\uFF3C\u802F\u5C3C<"}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Texts(CutFragments(c.text, c.pattern)), c.fragments);
    EXPECT_EQ(StreamTexts(c.text, c.pattern), c.fragments);
  }
}

// The cutter reads 64 units at a time; runs and brackets at and across those edges.
TEST(CutFragments, CutsAcrossBlockEdges) {
  // With 63 units in front, the next one has index 63, the last of the first block, and the one
  // after it opens the second.
  const std::u16string pad63(63, u'x');
  const std::u16string longRun(200, u'\u5C3C');
  // An open run must carry over to the next block: for "> at 63, < at 65" the start is seen in one
  // block and the end in the next. The last row has no closing "<", so whatever pads the tail must
  // not pass for one.
  const std::vector<CutCase> cases = {
      {"> at 63, < at 64", pad63 + u"><", ListFragmentPattern, {}},
      {"> at 63, < at 65", pad63 + u">a<", ListFragmentPattern, {u">a<"}},
      {"> at 62, < at 64", pad63.substr(1) + u">a<", ListFragmentPattern, {u">a<"}},
      {"> at 63, / at 64", pad63 + u">/a<", BodyFragmentPattern, {}},
      {"> at 63, > at 64", pad63 + u">>a<", ListFragmentPattern, {u">a<"}},
      {"run over several blocks",
       u">" + longRun + u"<",
       ListFragmentPattern,
       {u">" + longRun + u"<"}},
      {"long run cut by a slash", u">" + longRun + u"/" + longRun + u"<", BodyFragmentPattern, {}},
      {"long run after a fragment",
       u">a<" + pad63 + u">" + longRun + u"<>b<",
       ListFragmentPattern,
       {u">a<", u">" + longRun + u"<", u">b<"}},
      {"< in the padded tail",
       std::u16string(64, u'x') + u">abc<",
       ListFragmentPattern,
       {u">abc<"}},
      {"run into the padded tail", std::u16string(64, u'x') + u">abc", ListFragmentPattern, {}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Texts(CutFragments(c.text, c.pattern)), c.fragments);
    EXPECT_EQ(StreamTexts(c.text, c.pattern), c.fragments);
  }
}

TEST(CutFragments, FragmentsAreViewsIntoThePage) {
  const std::u16string page = u"<p>one</p>";
  const FragmentList list = CutFragments(page, ListFragmentPattern);
  ASSERT_EQ(list.Count(), 1);
  // In "<p>one</p>" the first ">" is at index 2, so the fragment ">one<" starts there and its
  // inner text, without the brackets, one unit later.
  EXPECT_EQ(list.FragmentText(0).data(), page.data() + 2);
  EXPECT_EQ(list.InnerText(0), u"one");
  EXPECT_EQ(list.InnerText(0).data(), page.data() + 3);
}

TEST(CutFragments, ReadsOutsideTheListThrowAndNameIndexAndCount) {
  const std::u16string page = u">a<>b<>c<";
  const FragmentList list = CutFragments(page, ListFragmentPattern);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.FragmentText(2), u">c<");
  // With three fragments, -1 and 3 are the nearest indexes outside the list; the extremes would
  // expose a range check that overflows.
  for (int32_t i : {-1, 3, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(i);
    EXPECT_THROW((void)list.FragmentText(i), FragmentIndexError);
    EXPECT_THROW((void)list.InnerText(i), FragmentIndexError);
  }
  try {
    (void)list.InnerText(3);
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find("index 3"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("3 fragments"), std::string::npos) << e.what();
  }
  EXPECT_THROW((void)FragmentList().FragmentText(0), FragmentIndexError);
}

TEST(CutFragments, HugeDegeneratePagesCutInOnePass) {
  const std::u16string noBracket(4 << 20, u'a');
  EXPECT_EQ(CutFragments(noBracket, ListFragmentPattern).Count(), 0);

  // Each ">" restarts the run, so only the last one, at index (1 << 20) - 1, can begin a fragment.
  const std::u16string openers = std::u16string(1 << 20, u'>') + u"a<";
  const FragmentList last = CutFragments(openers, ListFragmentPattern);
  ASSERT_EQ(last.Count(), 1);
  EXPECT_EQ(last.FragmentText(0).data(), openers.data() + (1 << 20) - 1);

  std::u16string many;
  // Each repeat holds ">ab<", an empty "><" and ">/<". The list pattern takes the first and last,
  // hence 2 << 18, and the body pattern only ">ab<", hence 1 << 18.
  for (int i = 0; i < (1 << 18); ++i) many += u">ab<><>/<";
  EXPECT_EQ(CutFragments(many, ListFragmentPattern).Count(), 2 << 18);
  EXPECT_EQ(CutFragments(many, BodyFragmentPattern).Count(), 1 << 18);
  // The densest page: a fragment ends every third unit, 22 of them in some blocks.
  std::u16string dense;
  for (int i = 0; i < 1000; ++i) dense += u">a<";
  EXPECT_EQ(StreamTexts(dense, ListFragmentPattern).size(), 1000u);
}

// The search ahead answers as a find in each fragment would, whatever lies between them.
TEST(MarkerSearch, AnswersAsAFindInEachFragment) {
  const std::u16string stride(3000, u'x');
  const std::vector<std::pair<const char*, std::u16string>> cases = {
      {"in the first", u">前の40件<>a<"},
      {"only between fragments", u"<a title=\"前の40件\">x</a><b>y</b>"},
      {"a first unit that starts no marker", u">前前の40件<>前の4<>前の40件<"},
      {"across a fragment's edge", u">x前の<40件>前の40件<"},
      {"far ahead", u">a<" + stride + u">b<" + stride + u"前の40件" + stride + u">前の40件<"},
      {"right at the text's end", u">a<b>前の40件<"},
      {"none", u">a<>b<" + stride},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    // One search serves the whole text and is asked in stream order, so a marker that lies further
    // on must not count for the current fragment. In the second row the marker sits in a title
    // attribute, outside both fragments, so both answers must be false.
    MarkerSearch search(text, u"前の40件");
    FragmentStream stream(text, ListFragmentPattern);
    std::u16string_view fragment;
    while (stream.Next(fragment)) {
      EXPECT_EQ(search.In(fragment), fragment.find(u"前の40件") != std::u16string_view::npos)
          << testing::PrintToString(std::u16string(fragment));
    }
  }
  EXPECT_THROW(MarkerSearch(u">a<", u""), std::invalid_argument);
}

TEST(FirstFragmentContaining, GivesTheFirstMatchOrMinusOne) {
  const std::u16string page = u">x<>日時 A<>日時 B<";
  const FragmentList list = CutFragments(page, ListFragmentPattern);
  EXPECT_EQ(FirstFragmentContaining(list, u"日時"), 1);
  // The brackets belong to the searched text, since "x<" is found in ">x<".
  EXPECT_EQ(FirstFragmentContaining(list, u"x<"), 0);
  EXPECT_EQ(FirstFragmentContaining(list, u"前の40件"), -1);
  EXPECT_EQ(FirstFragmentContaining(FragmentList(), u"x"), -1);
}

// PCRE2 as the reference: a global search, each one going on where the last match ended.
class Pcre2GlobalSearch {
 public:
  explicit Pcre2GlobalSearch(std::u16string_view pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Without the UTF option PCRE2 matches single 16-bit units and does not reject unpaired
    // surrogates. The cast is needed because PCRE2 has its own 16-bit unit type.
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0,
                              &error, &offset, nullptr));
    if (!code_) throw std::runtime_error("pcre2_compile failed");
    match_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
  }

  std::vector<std::pair<size_t, size_t>> Matches(std::u16string_view text) {
    std::vector<std::pair<size_t, size_t>> spans;
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    // Each search starts where the last match ended. That moves forward only because the patterns
    // used here cannot match an empty string: ">[^<>]+<" takes at least three units. A negative
    // result, whether no match or an error, stops the loop.
    for (size_t start = 0;;) {
      if (pcre2_match(code_.get(), subject, text.size(), start, 0, match_.get(), nullptr) < 0) {
        break;
      }
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match_.get());
      spans.emplace_back(ovector[0], ovector[1] - ovector[0]);
      start = ovector[1];
    }
    return spans;
  }

 private:
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code_{nullptr, pcre2_code_free};
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match_{nullptr,
                                                                             pcre2_match_data_free};
};

std::vector<std::pair<size_t, size_t>> Spans(std::u16string_view text, const FragmentList& list) {
  std::vector<std::pair<size_t, size_t>> spans;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const std::u16string_view fragment = list.FragmentText(i);
    // The subtraction is valid only if the list was cut from this same text.
    spans.emplace_back(static_cast<size_t>(fragment.data() - text.data()), fragment.size());
  }
  return spans;
}

// Short texts over a small alphabet, and some long runs that cross the cutter's blocks. The
// Japanese letter has "<" as its low byte.
std::u16string RandomText(std::mt19937& random) {
  constexpr std::u16string_view kAlphabet = u"<>/a \n\u5C3C";
  std::uniform_int_distribution<size_t> pieces(0, 40);
  std::uniform_int_distribution<size_t> letter(0, kAlphabet.size() - 1);
  std::uniform_int_distribution<size_t> runLength(1, 100);
  std::bernoulli_distribution longRun(0.05);
  std::u16string text;
  for (size_t n = pieces(random); n > 0; --n) {
    // Indexes 3 to 6 are the units that are neither bracket nor slash, so a long run is not broken
    // from within, and one of more than 64 units must cross a block edge.
    if (longRun(random)) text.append(runLength(random), kAlphabet[3 + letter(random) % 4]);
    text.push_back(kAlphabet[letter(random)]);
  }
  return text;
}

TEST(CutFragments, AgreesWithPcre2OnRandomTexts) {
  Pcre2GlobalSearch list(u">[^<>]+<");
  Pcre2GlobalSearch body(u">[^<>/]+<");
  // The fixed seed makes the texts repeat from run to run, so the number in the trace is enough to
  // find a failing one again.
  std::mt19937 random(20240501);
  for (int n = 0; n < 5000; ++n) {
    const std::u16string text = RandomText(random);
    SCOPED_TRACE(testing::Message() << "text #" << n);
    ASSERT_EQ(Spans(text, CutFragments(text, ListFragmentPattern)), list.Matches(text));
    ASSERT_EQ(Spans(text, CutFragments(text, BodyFragmentPattern)), body.Matches(text));
    // The stream, and the search ahead asked about every second fragment.
    const auto matches = list.Matches(text);
    FragmentStream stream(text, ListFragmentPattern);
    MarkerSearch search(text, u"a\u5C3C");
    size_t count = 0;
    for (std::u16string_view fragment; stream.Next(fragment); ++count) {
      ASSERT_LT(count, matches.size());
      ASSERT_EQ(static_cast<size_t>(fragment.data() - text.data()), matches[count].first);
      ASSERT_EQ(fragment.size(), matches[count].second);
      // Asking about every second fragment shows that the search stays right when fragments are
      // skipped.
      if (count % 2 == 1) {
        ASSERT_EQ(search.In(fragment), fragment.find(u"a\u5C3C") != std::u16string_view::npos);
      }
    }
    ASSERT_EQ(count, matches.size());
  }
}

}  // namespace
}  // namespace tovrik
