// The work on a page once its bytes have arrived: decoding, cutting and walking, for the list
// page and the message page of the sample board and for list pages padded to 1 MB and 10 MB. Bytes
// per second count the page's bytes as received. choice_bench sets these beside a whole choice.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "bench/support/sample_pages.h"
#include "scrape/fragments.h"
#include "scrape/message_body.h"
#include "scrape/message_list.h"
#include "text/page_decoding.h"

namespace tovrik::bench {
namespace {

enum class Page { List, Message, PaddedList, LongPaddedList };

// Each page is made on its first use, which every benchmark makes before its timed loop.
const std::string& Bytes(Page page) {
  switch (page) {
    case Page::List: {
      static const std::string list = ListPageBytes("usdjpy");
      return list;
    }
    case Page::Message: {
      static const std::string message = MessagePageBytes("usdjpy", NewestMessage("usdjpy"));
      return message;
    }
    case Page::PaddedList: {
      static const std::string padded = PaddedListPageBytes("usdjpy", 1 << 20);
      return padded;
    }
    case Page::LongPaddedList: {
      static const std::string longPadded = PaddedListPageBytes("usdjpy", 10 << 20);
      return longPadded;
    }
  }
  throw std::logic_error("page_work_bench: no such page");
}

FragmentPattern PatternOf(Page page) {
  return page == Page::Message ? BodyFragmentPattern : ListFragmentPattern;
}

void Finish(benchmark::State& state, Page page) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes(page).size()));
  state.counters["page_bytes"] = static_cast<double>(Bytes(page).size());
}

void Decode(benchmark::State& state, Page page) {
  const std::string& bytes = Bytes(page);
  for (auto _ : state) benchmark::DoNotOptimize(DecodePage(bytes, kPageContentType));
  Finish(state, page);
}

void Cut(benchmark::State& state, Page page) {
  const std::u16string text = DecodePage(Bytes(page), kPageContentType);
  for (auto _ : state) benchmark::DoNotOptimize(CutFragments(text, PatternOf(page)));
  Finish(state, page);
}

// The walk cuts the page itself, so this is cutting and walking.
void Walk(const std::u16string& text, Page page) {
  if (page == Page::Message) {
    benchmark::DoNotOptimize(WalkMessageBody(text));
    return;
  }
  std::u16string cleanTitle;
  benchmark::DoNotOptimize(WalkMessageList(text, cleanTitle));
}

void CutAndWalk(benchmark::State& state, Page page) {
  const std::u16string text = DecodePage(Bytes(page), kPageContentType);
  for (auto _ : state) Walk(text, page);
  Finish(state, page);
}

void AllAfterTheBytes(benchmark::State& state, Page page) {
  const std::string& bytes = Bytes(page);
  for (auto _ : state) Walk(DecodePage(bytes, kPageContentType), page);
  Finish(state, page);
}

BENCHMARK_CAPTURE(Decode, list, Page::List);
BENCHMARK_CAPTURE(Cut, list, Page::List);
BENCHMARK_CAPTURE(CutAndWalk, list, Page::List);
BENCHMARK_CAPTURE(AllAfterTheBytes, list, Page::List);
BENCHMARK_CAPTURE(Decode, message, Page::Message);
BENCHMARK_CAPTURE(Cut, message, Page::Message);
BENCHMARK_CAPTURE(CutAndWalk, message, Page::Message);
BENCHMARK_CAPTURE(AllAfterTheBytes, message, Page::Message);
BENCHMARK_CAPTURE(Decode, padded_list_1MB, Page::PaddedList);
BENCHMARK_CAPTURE(Cut, padded_list_1MB, Page::PaddedList);
BENCHMARK_CAPTURE(CutAndWalk, padded_list_1MB, Page::PaddedList);
BENCHMARK_CAPTURE(AllAfterTheBytes, padded_list_1MB, Page::PaddedList);
BENCHMARK_CAPTURE(Decode, padded_list_10MB, Page::LongPaddedList);
BENCHMARK_CAPTURE(Cut, padded_list_10MB, Page::LongPaddedList);
BENCHMARK_CAPTURE(CutAndWalk, padded_list_10MB, Page::LongPaddedList);
BENCHMARK_CAPTURE(AllAfterTheBytes, padded_list_10MB, Page::LongPaddedList);

}  // namespace
}  // namespace tovrik::bench

BENCHMARK_MAIN();
