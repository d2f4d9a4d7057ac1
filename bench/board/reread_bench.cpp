// A data folder read again while the board serves it: how long tovrik-board takes over a topic
// file of 9,800 messages when one message is appended and when every message changed, and the
// time of a request on a kept connection while the folder is read again and again beside the
// same request on a quiet board.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/support/long_topic.h"
#include "board/server/http_server.h"
#include "board/server/topic_folder.h"
#include "tests/support/bare_get.h"
#include "tests/support/temp_folder.h"

namespace tovrik::bench {
namespace {

// Under the limit of 10,000 messages a topic, with room for the messages appended.
constexpr int kMessages = 9'800;

class LongTopicFolder {
 public:
  LongTopicFolder()
      : file_(folder_.Write("usdjpy.txt", TopicText(kMessages, "見通し"))),
        board_(folder_.path(), PageCharset::EucJp, std::cerr) {}

  void Append() { std::ofstream(file_, std::ios::app) << MessageText(++messages_, "追加"); }
  void RewriteEveryMessage() {
    rewrites_ += 1;
    folder_.Write("usdjpy.txt", TopicText(messages_, "書き直し" + std::to_string(rewrites_)));
  }
  // Looks until the pages changed: the file is read at two looks, stored at the second on the
  // thread for large topics, and its pages taken at a later look.
  bool Refresh() {
    for (int look = 0; look < 100'000; ++look) {
      std::ostringstream errors;
      const bool changed = board_.Refresh(errors);
      if (!errors.str().empty()) throw std::runtime_error(errors.str());
      if (changed) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }
  const StoredBoard& pages() const { return board_.pages(); }

 private:
  test::TempFolder folder_;
  std::filesystem::path file_;
  TopicFolder board_;
  int messages_ = kMessages;
  int rewrites_ = 0;
};

void BM_RereadAppended(benchmark::State& state) {
  LongTopicFolder folder;
  for (auto _ : state) {
    state.PauseTiming();
    folder.Append();
    state.ResumeTiming();
    if (!folder.Refresh()) state.SkipWithError("the append was not noticed");
  }
}
BENCHMARK(BM_RereadAppended)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RereadEveryMessageChanged(benchmark::State& state) {
  LongTopicFolder folder;
  for (auto _ : state) {
    state.PauseTiming();
    folder.RewriteEveryMessage();
    state.ResumeTiming();
    if (!folder.Refresh()) state.SkipWithError("the rewrite was not noticed");
  }
}
BENCHMARK(BM_RereadEveryMessageChanged)->Unit(benchmark::kMillisecond)->Iterations(3);

// Arg 0: a quiet board. Arg 1: a thread that appends a message, reads the folder again and
// publishes the pages, over and over, for as long as the requests run.
void BM_KeptListRequest(benchmark::State& state) {
  LongTopicFolder folder;
  BoardHttpServer server(folder.pages(), "127.0.0.1", 0, 100);
  std::atomic<bool> done = false;
  std::atomic<int> rereads = 0;
  std::thread rereading;
  if (state.range(0) == 1) {
    rereading = std::thread([&] {
      while (!done) {
        folder.Append();
        if (folder.Refresh()) server.Publish(folder.pages());
        ++rereads;
      }
    });
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) +
                          "/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=1&"
                          "type=date&first=1";
  test::KeptGet client;
  client.Get(url);
  for (auto _ : state) client.Get(url);
  done = true;
  if (rereading.joinable()) rereading.join();
  state.counters["rereads"] = rereads.load();
}
BENCHMARK(BM_KeptListRequest)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(3);

}  // namespace
}  // namespace tovrik::bench

BENCHMARK_MAIN();
