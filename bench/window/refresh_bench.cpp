// The open topic refreshing itself against tovrik-board --data, in the real window (offscreen)
// at its fixed interval: from a message appended to the topic file to its row shown in List2,
// marked new, with no key pressed; and after five appended at once, the highlighted message
// still at the same pixel row and List4 as it was. Each run waits out the board's publishing
// of the file and the window's interval, so it takes up to about 12 s.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/row_mark.h"
#include "bench/support/environment.h"
#include "bench/support/long_topic.h"
#include "bench/support/sample_stats.h"
#include "tests/support/board_process.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_driver.h"

namespace tovrik::bench {
namespace {

constexpr int kMessages = 100;

bool RunLoopUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60'000); }

// The message number row 0 of the list begins with.
int NewestShown(QListWidget* rows) {
  return rows->count() == 0 ? 0 : rows->item(0)->text().section(u' ', 0, 0).toInt();
}

void Refresh(benchmark::State& state) {
  const auto appended = static_cast<int>(state.range(0));
  const test::TempFolder folder;
  folder.Write("usdjpy.txt", TopicText(kMessages, "話題"));
  const int port = test::FreeLoopbackPort();
  test::BoardProcess board(
      {"--data", folder.path().string(), "--port", std::to_string(port), "--charset", "utf-8"});
  if (board.FirstLine().find("listening") == std::string::npos) {
    state.SkipWithError("tovrik-board --data did not listen");
    return;
  }
  test::TestWindow window(WindowSettings{"http://127.0.0.1:" + std::to_string(port), FetchLimits{},
                                         folder.Write("ExchList.dat", "1,ドル円,usdjpy\r\n"),
                                         kRefreshInterval, folder.path() / "marks.sqlite"});
  window.LoadExchList();
  window.show();
  test::PressOnLine(window.list("List5"), 0);
  RunLoopUntil([&] { return !window.fetching(); });
  QListWidget* rows = window.list("List2");
  test::PressOnLine(rows, 3);
  RunLoopUntil([&] { return !window.fetching() && !window.lines("List4").isEmpty(); });
  const QStringList body = window.lines("List4");
  const QString chosen = rows->currentItem()->text();
  const int chosenTop = rows->visualItemRect(rows->currentItem()).top();

  int messages = kMessages;
  std::vector<double> shown;
  bool samePixelRow = true;
  bool markedNew = true;
  for (auto _ : state) {
    for (int i = 0; i < appended; ++i) {
      std::ofstream(folder.path() / "usdjpy.txt", std::ios::app) << MessageText(++messages, "追加");
    }
    const auto start = Clock::now();
    if (!RunLoopUntil([&] { return NewestShown(rows) == messages; })) {
      state.SkipWithError("the appended message never came");
      return;
    }
    shown.push_back(SecondsSince(start));
    state.SetIterationTime(shown.back());
    for (int row = 0; row < appended; ++row) {
      markedNew = markedNew && RowMarkOf(rows->model()->index(row, 0)) == RowMark::kNew;
    }
    samePixelRow = samePixelRow && rows->currentItem()->text() == chosen &&
                   rows->visualItemRect(rows->currentItem()).top() == chosenTop;
  }
  state.counters["shown_median_s"] = Median(shown);
  state.counters["shown_max_s"] = *std::max_element(shown.begin(), shown.end());
  state.counters["marked_new"] = markedNew ? 1 : 0;
  state.counters["same_pixel_row"] = samePixelRow ? 1 : 0;
  state.counters["list4_untouched"] = window.lines("List4") == body ? 1 : 0;
  state.counters["boxes"] = static_cast<double>(window.messages.size());
}

BENCHMARK(Refresh)->Arg(1)->Arg(5)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tovrik::bench

int main(int argc, char** argv) {
  tovrik::bench::PrepareEnvironment();
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
