// tovrik-board --data beside the largest topic its limits allow: how long a change to a small
// topic takes to be served while the large one is read again, how long SIGTERM takes to end
// the board during that reading, and the board's peak memory.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/long_topic.h"
#include "board/pages/topic_file.h"
#include "tests/support/board_process.h"
#include "tests/support/http_get.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/process_usage.h"
#include "tests/support/temp_folder.h"

namespace tovrik::bench {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// kMaxMessages sample-like messages filling kMaxTopicFileBytes, each with a line added.
std::string LargestTopicText(std::string_view subject) {
  std::string text = "大きな話題\n";
  const std::size_t each = (kMaxTopicFileBytes - 1024) / kMaxMessages;
  for (int number = 1; number <= static_cast<int>(kMaxMessages); ++number) {
    std::string message = MessageText(number, subject);
    while (message.size() + 4 < each) message.insert(message.size() - 1, "あ");
    text += message;
  }
  return text;
}

std::string ListUrl(int port, const std::string& topic) {
  return "http://127.0.0.1:" + std::to_string(port) +
         "/bbs?.mm=FNNS&action=m&board=1061457&tid=" + topic +
         "&sid=1061457&mid=1&type=date&first=1";
}

// Asks every 5 ms until the page holds `text`; false past a minute.
bool WaitUntilServed(const std::string& url, const std::string& text) {
  const Clock::time_point deadline = Clock::now() + std::chrono::minutes(1);
  while (Clock::now() < deadline) {
    if (test::HttpGet(url, FetchLimits{}).body.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return false;
}

class LargeAndSmallTopics {
 public:
  LargeAndSmallTopics() {
    folder_.Write("large.txt", LargestTopicText("最初"));
    folder_.Write("usdjpy.txt", TopicText(messages_, "見通し"));
  }
  const std::filesystem::path& path() const { return folder_.path(); }

  // Every message of the large topic changed; gives a subject now on its first list page.
  std::string RewriteLarge() {
    const std::string subject = "書き直し" + std::to_string(++rewrites_) + "-";
    folder_.Write("large.txt", LargestTopicText(subject));
    return subject + std::to_string(kMaxMessages);
  }
  // Gives the row of the message appended to the small topic.
  std::string AppendToSmall() {
    std::ofstream(folder_.path() / "usdjpy.txt", std::ios::app) << MessageText(++messages_, "追加");
    return "<td class=\"no\">" + std::to_string(messages_) + "</td>";
  }

 private:
  test::TempFolder folder_;
  int messages_ = 100;
  int rewrites_ = 0;
};

std::unique_ptr<test::BoardProcess> StartBoard(const LargeAndSmallTopics& folder, int port) {
  auto board = std::make_unique<test::BoardProcess>(std::vector<std::string>{
      "--data", folder.path().string(), "--port", std::to_string(port), "--charset", "utf-8"});
  if (board->FirstLine().find("listening") == std::string::npos) {
    throw std::runtime_error("tovrik-board did not start");
  }
  return board;
}

// Each iteration rewrites every message of the large topic, then 700 ms later (its reading
// under way) appends a message to the small one, and times that message until it is served.
void BM_SmallTopicServedWhileLargeIsRead(benchmark::State& state) {
  LargeAndSmallTopics folder;
  const int port = test::FreeLoopbackPort();
  const std::unique_ptr<test::BoardProcess> board = StartBoard(folder, port);
  double largeSeconds = 0;
  double slowest = 0;
  for (auto _ : state) {
    const Clock::time_point rewritten = Clock::now();
    const std::string subject = folder.RewriteLarge();
    std::this_thread::sleep_for(milliseconds(700));
    const Clock::time_point appended = Clock::now();
    if (!WaitUntilServed(ListUrl(port, "usdjpy"), folder.AppendToSmall())) {
      state.SkipWithError("the small topic's message was never served");
      break;
    }
    const double served = std::chrono::duration<double>(Clock::now() - appended).count();
    state.SetIterationTime(served);
    slowest = std::max(slowest, served);
    if (!WaitUntilServed(ListUrl(port, "large"), subject)) {
      state.SkipWithError("the large topic was never served");
      break;
    }
    largeSeconds += std::chrono::duration<double>(Clock::now() - rewritten).count();
  }
  state.counters["large_served_s"] =
      benchmark::Counter(largeSeconds, benchmark::Counter::kAvgIterations);
  state.counters["slowest_s"] = slowest;
  state.counters["board_peak_MB"] = test::PeakResidentMegabytes(board->pid());
}
BENCHMARK(BM_SmallTopicServedWhileLargeIsRead)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Each iteration starts a board, rewrites the large topic, waits until the board has spent
// 300 ms of processor time since (it is storing the pages), and times SIGTERM to its end.
void BM_SigtermDuringReread(benchmark::State& state) {
  LargeAndSmallTopics folder;
  for (auto _ : state) {
    state.PauseTiming();
    const int port = test::FreeLoopbackPort();
    const std::unique_ptr<test::BoardProcess> board = StartBoard(folder, port);
    const milliseconds before = test::ProcessorTime(board->pid());
    folder.RewriteLarge();
    while (test::ProcessorTime(board->pid()) - before < milliseconds(300)) {
      std::this_thread::sleep_for(milliseconds(2));
    }
    const Clock::time_point signalled = Clock::now();
    const int status = board->StopWith(SIGTERM);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - signalled).count());
    state.ResumeTiming();
    if (status != 0) state.SkipWithError("the board did not end cleanly");
  }
}
BENCHMARK(BM_SigtermDuringReread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tovrik::bench

BENCHMARK_MAIN();
