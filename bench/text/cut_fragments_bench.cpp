// Cuts the same page text three ways: CutFragments, PCRE2's JIT doing the same global search, and
// a loop that only counts the ">", the least work any cutter must do. Prints the ratios at the end.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "scrape/fragments.h"

namespace tovrik {
namespace {

std::u16string Widen(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }
std::u16string Decimal(int value) { return Widen(std::to_string(value)); }

std::u16string MessageUrl(int number) {
  return u"/bbs?.mm=FNNS&amp;action=m&amp;board=1061457&amp;tid=a5a5a5a5bdbfa4ka4o&amp;sid="
         u"1061457&amp;mid=" +
         Decimal(number);
}

// Number, date, five runs that are no numbers, subject; no blank between the tags.
std::u16string ListRow(int number) {
  // The offsets keep each date part at two digits: number 856 gives day 10 + 16 = 26, hour 16 and
  // minute 10 + 6 = 16.
  return u"<tr><td class=\"no\">" + Decimal(number) + u"</td><td class=\"date\">2024/05/" +
         Decimal(10 + number % 20) + u" 1" + Decimal(number % 10) + u":" +
         Decimal(10 + number % 50) +
         u"</td><td class=\"poster\"><span class=\"label\">投稿者</span>円高ウォッチャー" +
         Decimal(number % 7) + u"</td><td class=\"like\"><span class=\"label\">そう思う</span>" +
         Decimal(number % 9) +
         u"票</td><td class=\"subject\"><span class=\"label\">件名</span><a href=\"" +
         MessageUrl(number) + u"\">Re:&nbsp;ドル円は" + Decimal(140 + number % 10) +
         u"円台で一服か&gt;&gt;" + Decimal(number - 1) + u"</a></td></tr>\n";
}

std::u16string FillerRow(int number) {
  return u"<tr><td class=\"topic\"><a href=\"/bbs?.mm=FNNS&amp;board=1061457&amp;tid=t" +
         Decimal(number) + u"\">関連トピック " + Decimal(number) +
         u" ユーロ・ポンド・豪ドルの見通し</a></td><td class=\"count\">" + Decimal(number * 37) +
         u"</td></tr>\n";
}

// A message list page shaped like the board's, 100 KB of UTF-16 text.
std::u16string ListPage() {
  // Bytes, while size() counts char16_t units of two bytes each, so the limit is 51,200 units.
  constexpr size_t kPageBytes = 100 * 1024;
  std::u16string page =
      u"<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"Shift_JIS\">\n"
      u"<title>ドル円相場 - 外国為替掲示板</title>\n<style>\nbody{font-family:sans-serif}\n"
      u"th,td{border-bottom:1px solid #ccc;padding:.2em .6em}\n.label{display:none}\n</style>\n"
      u"</head>\n<body>\n<p class=\"crumbs\">外国為替掲示板 &gt; "
      u"ドル円相場</p>\n<h1>ドル円相場</h1>\n"
      u"<table class=\"list\">\n<tr><th>番号</th><th>日時</th><th>投稿者</th><th>そう思う</th>"
      u"<th>件名</th></tr>\n";
  // Forty rows, 856 down to 817; the link after the table goes on with 816.
  for (int number = 856; number > 816; --number) page += ListRow(number);
  page += u"</table>\n<p class=\"nav\"><a href=\"" + MessageUrl(816) +
          u"\">前の40件</a></p>\n<table class=\"topics\">\n";
  // The length is tested before each row, so the last row and the closing tags take the page a
  // little past the limit.
  for (int number = 1; page.size() * sizeof(char16_t) < kPageBytes; ++number) {
    page += FillerRow(number);
  }
  return page + u"</table>\n</body>\n</html>\n";
}

std::u16string ManyPages() {
  // Only whole pages are appended, so the text overshoots this by less than one page.
  constexpr size_t kTextBytes = 16 * 1024 * 1024;
  const std::u16string page = ListPage();
  std::u16string pages;
  while (pages.size() * sizeof(char16_t) < kTextBytes) pages += page;
  return pages;
}

// The values travel as benchmark arguments and come back in the run names as "input:0" and
// "input:1", the keys PrintRatios looks up; reordering them would swap its labels.
enum Input { kListPage, kManyPages };

const std::u16string& Text(int64_t input) {
  // The first call builds both texts, whichever is asked for. Each benchmark fetches its text
  // before the timed loop, so this cost stays out of the figures.
  static const std::u16string listPage = ListPage();
  static const std::u16string manyPages = ManyPages();
  return input == kListPage ? listPage : manyPages;
}

// The global search the cutter stands for, by PCRE2's JIT.
class Pcre2JitSearch {
 public:
  explicit Pcre2JitSearch(std::u16string_view pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The length is passed along, so the pattern needs no terminator; the cast fits because the
    // code unit width is set to 16 bits.
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0,
                              &error, &offset, nullptr));
    // pcre2_jit_compile gives 0 on success. Spans calls pcre2_jit_match directly, which needs the
    // JIT code to be there.
    if (!code_ || pcre2_jit_compile(code_.get(), PCRE2_JIT_COMPLETE) != 0) {
      throw std::runtime_error("PCRE2: the pattern does not compile with the JIT");
    }
    match_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
  }

  // Const, yet each call writes into match_, so one object can serve only one search at a time.
  std::vector<std::pair<uint32_t, uint32_t>> Spans(std::u16string_view text) const {
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    // Points into match_, so it is fetched once and shows the newest match after each call.
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match_.get());
    // Each search starts where the last match ended: in ">ab<>cd<" the spans are (0, 4) and (4,
    // 4). The pattern must not match empty text, or start would stand still and the loop would not
    // end. No match gives a negative result, which stops it.
    for (PCRE2_SIZE start = 0;
         pcre2_jit_match(code_.get(), subject, text.size(), start, 0, match_.get(), nullptr) > 0;
         start = ovector[1]) {
      spans.emplace_back(static_cast<uint32_t>(ovector[0]),
                         static_cast<uint32_t>(ovector[1] - ovector[0]));
    }
    return spans;
  }

 private:
  // Starts null and is filled in the constructor body; if that throws after compiling, this member
  // still frees the code.
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code_{nullptr, pcre2_code_free};
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match_{nullptr,
                                                                             pcre2_match_data_free};
};

size_t CountOpeners(std::u16string_view text) {
  size_t count = 0;
  // Adds each comparison as 0 or 1, with no branch that depends on the text.
  for (const char16_t c : text) count += c == u'>';
  return count;
}

void SetBytes(benchmark::State& state, std::u16string_view text) {
  // Called after the timed loop, when iterations() is final. The library derives
  // "bytes_per_second" from this total, the counter RatioReporter reads.
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(text.size() * sizeof(char16_t)));
}

void BM_CutFragments(benchmark::State& state) {
  const std::u16string& text = Text(state.range(0));
  for (auto _ : state) {
    const FragmentList list = CutFragments(text, ListFragmentPattern);
    // Uses the result, so the compiler cannot drop the cut as dead work.
    benchmark::DoNotOptimize(list.Count());
  }
  // One more cut outside the timed loop, just for the count.
  state.counters["fragments"] = CutFragments(text, ListFragmentPattern).Count();
  SetBytes(state, text);
}

void BM_Pcre2Jit(benchmark::State& state) {
  const std::u16string& text = Text(state.range(0));
  // Compiled before the loop, so the timing covers searching and filling the span vector but not
  // the JIT compilation.
  const Pcre2JitSearch search(u">[^<>]+<");
  for (auto _ : state) {
    const auto spans = search.Spans(text);
    benchmark::DoNotOptimize(spans.data());
  }
  const auto fragments = static_cast<int32_t>(search.Spans(text).size());
  // Compares the number of fragments, not their positions. A mismatch marks the run as failed, and
  // ReportRuns then keeps no speed for it.
  if (fragments != CutFragments(text, ListFragmentPattern).Count()) {
    state.SkipWithError("PCRE2 and CutFragments disagree on the number of fragments");
  }
  state.counters["fragments"] = fragments;
  SetBytes(state, text);
}

void BM_CountOpeners(benchmark::State& state) {
  const std::u16string& text = Text(state.range(0));
  // Without DoNotOptimize the unused count could be removed, and the loop would measure nothing.
  for (auto _ : state) benchmark::DoNotOptimize(CountOpeners(text));
  SetBytes(state, text);
}

void Inputs(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("input")->Arg(kListPage)->Arg(kManyPages);
}

BENCHMARK(BM_CutFragments)->Apply(Inputs);
BENCHMARK(BM_Pcre2Jit)->Apply(Inputs);
BENCHMARK(BM_CountOpeners)->Apply(Inputs);

// Shows every run as usual and keeps the speeds for the summary of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    // The base class prints the usual table; the loop below only collects.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto speed = run.counters.find("bytes_per_second");
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.error_occurred || speed == run.counters.end()) continue;
      // Under repetitions the runs share one key and overwrite each other; the median, reported
      // after them, is what remains. Other aggregates such as the mean are passed over.
      if (run.run_type == Run::RT_Iteration || median) {
        speeds_[{run.run_name.function_name, run.run_name.args}] = speed->second;
      }
    }
  }

  void PrintRatios() const {
    std::printf("\n%-22s %14s %14s %14s %12s %12s\n", "input", "CutFragments", "PCRE2-JIT",
                "count \">\"", "vs PCRE2", "vs count");
    // The map sorts by key, so the list page comes first.
    for (const auto& [args, name] : std::map<std::string, const char*>{
             {"input:0", "list page 100 KB"}, {"input:1", "pages 16 MB"}}) {
      const double cut = Speed("BM_CutFragments", args);
      const double pcre = Speed("BM_Pcre2Jit", args);
      const double count = Speed("BM_CountOpeners", args);
      // Speed gives 0 for a benchmark that was filtered out or failed; the row is then left out,
      // which also avoids dividing by zero.
      if (cut == 0 || pcre == 0 || count == 0) continue;
      // Ratios above 1 mean CutFragments is faster: 8 GB/s against 2 GB/s prints 4.00x. "%9.2f
      // GB/s" fills the 14 columns of its heading, and "%11.2fx" the 12 of its own.
      std::printf("%-22s %9.2f GB/s %9.2f GB/s %9.2f GB/s %11.2fx %11.2fx\n", name, cut / 1e9,
                  pcre / 1e9, count / 1e9, cut / pcre, cut / count);
    }
    std::printf("target: at least 2x PCRE2-JIT and 0.25x the count on both inputs\n");
  }

 private:
  double Speed(const std::string& function, const std::string& args) const {
    const auto found = speeds_.find({function, args});
    return found == speeds_.end() ? 0 : double(found->second);
  }

  // Keyed by function name and arguments, such as "BM_CutFragments" with "input:0".
  std::map<std::pair<std::string, std::string>, benchmark::Counter> speeds_;
};

}  // namespace
}  // namespace tovrik

int main(int argc, char** argv) {
  // Takes the library's own flags out of argv, so whatever is left is unknown and ends the program
  // with status 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tovrik::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Has to follow the run, since the speeds are gathered while it reports.
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
