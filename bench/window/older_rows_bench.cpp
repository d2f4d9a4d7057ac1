// Older rows in the real window (offscreen): End on the last row of List2 until the next forty
// rows are in the list and the list has painted, on a topic of 10,000 messages served from this
// process, with some hundreds and some thousands of rows shown already. Beside it the same
// page's GET on a kept connection, and the time from the rows going in to the paint: the
// appended rows are to be painted within a frame of their page's arrival.
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/environment.h"
#include "bench/support/sample_stats.h"
#include "bench/support/sample_window.h"
#include "bench/window/lines_painted.h"
#include "board/pages/page_charset.h"
#include "board/pages/page_layout.h"
#include "net/board_address.h"
#include "tests/support/bare_get.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_folder.h"

namespace tovrik::bench {
namespace {

constexpr int32_t kMessages = 10'000;
constexpr double kFrameMs = 1e3 / 60;

std::u16string Widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

struct TopicPages {
  std::map<int32_t, std::string> lists;  // by `first`
  std::string message;                   // served for every message: End chooses one too
};

// The pages of one topic of kMessages, as the board lays them out.
TopicPages Pages() {
  BoardTopic topic{"big", u"大きな話題", {}};
  for (int32_t number = 1; number <= kMessages; ++number) {
    topic.messages.push_back({number,
                              {2026, 12, 19, 10, number % 60},
                              u"ななし",
                              number % 7,
                              u"ドル円の件名 その" + Widen(std::to_string(number)),
                              {u"本文の一行目です"}});
  }
  TopicPages pages;
  pages.message =
      EncodePage(MessagePage(topic, topic.messages.back(), PageCharset::EucJp), PageCharset::EucJp);
  for (int32_t first = 1; first <= kMessages; first += kMessagesPerListPage) {
    topic.messages.resize(static_cast<size_t>(kMessages - first + 1));
    pages.lists[first] = EncodePage(MessageListPage(topic, PageCharset::EucJp), PageCharset::EucJp);
  }
  return pages;
}

class BigTopicBoard {
 public:
  BigTopicBoard()
      : pages_(Pages()), server_([this](httplib::Server& http) {
          http.Get("/bbs", [this](const httplib::Request& request, httplib::Response& response) {
            if (!request.has_param("first")) {
              response.set_content(pages_.message, "text/html; charset=EUC-JP");
              return;
            }
            const auto page = pages_.lists.find(std::stoi(request.get_param_value("first")));
            if (page == pages_.lists.end()) {
              response.status = 404;
              return;
            }
            response.set_content(page->second, "text/html; charset=EUC-JP");
          });
        }) {}

  std::string BaseUrl() const { return server_.BaseUrl(); }

 private:
  const TopicPages pages_;
  test::LocalServer server_;
};

BigTopicBoard& Board() {
  static BigTopicBoard board;
  return board;
}

struct Figures {
  double painted = 0;          // End to the rows in the list and painted, ms
  double insertedToPaint = 0;  // the rows going in to the paint, ms
  double keptGet = 0;          // the older page's GET on a kept connection, ms
};

std::map<int, Figures>& Results() {
  static std::map<int, Figures> results;
  return results;
}

// End on the last row, until the rows that come are painted; seconds.
double PressEnd(TestWindow& window, LinesPainted& rows, double& insertedToPaint) {
  QListWidget* list = window.list("List2");
  rows.Reset();
  const auto start = Clock::now();
  QTest::keyClick(list, Qt::Key_End);
  RunLoopUntil(
      [&] { return (rows.painted() && !window.fetching()) || !window.messages.isEmpty(); });
  const double seconds = SecondsSince(start);
  insertedToPaint = std::chrono::duration<double>(Clock::now() - rows.inserted()).count();
  return seconds;
}

void OlderRows(benchmark::State& state) {
  const test::TempFolder folder;
  TestWindow window(WindowSettings{Board().BaseUrl(), FetchLimits{},
                                   folder.Write("ExchList.dat", "1,大きな話題,big\r\n")});
  window.LoadExchList();
  window.show();
  QListWidget* topics = window.list("List5");
  QTest::mouseClick(topics->viewport(), Qt::LeftButton, {},
                    topics->visualItemRect(topics->item(0)).center());
  RunLoopUntil([&] { return !window.fetching(); });
  QListWidget* list = window.list("List2");
  list->setFocus();
  LinesPainted rows(list);
  double ignored = 0;
  const auto shownBefore = static_cast<int>(state.range(0));
  while (list->count() < shownBefore && window.messages.isEmpty()) {
    PressEnd(window, rows, ignored);
  }

  test::KeptGet kept;
  std::vector<double> painted, insertedToPaint, keptGet;
  for (auto _ : state) {
    const int first = list->count() + 1;
    double toPaint = 0;
    painted.push_back(PressEnd(window, rows, toPaint));
    insertedToPaint.push_back(toPaint);
    if (!window.messages.isEmpty() || list->count() != first - 1 + kMessagesPerListPage) {
      state.SkipWithError("the older rows did not come");
      return;
    }
    const std::string url = MessageListUrl(Board().BaseUrl(), u"big", first);
    const auto getStart = Clock::now();
    kept.Get(url);
    keptGet.push_back(SecondsSince(getStart));
    state.SetIterationTime(painted.back());
  }
  const Figures figures{Median(painted) * 1e3, Median(insertedToPaint) * 1e3,
                        Median(keptGet) * 1e3};
  Results()[shownBefore] = figures;
  state.counters["painted_ms"] = figures.painted;
  state.counters["inserted_to_paint_ms"] = figures.insertedToPaint;
  state.counters["kept_get_ms"] = figures.keptGet;
}

BENCHMARK(OlderRows)->Arg(40)->Arg(1'000)->Arg(5'000)->Iterations(40)->UseManualTime()->Unit(
    benchmark::kMillisecond);

void PrintSummary() {
  std::printf("\nmedians: End on the last row to the next 40 rows painted (a frame: %.1f ms)\n",
              kFrameMs);
  for (const auto& [shown, f] : Results()) {
    std::printf(
        "  from %5d rows on: %7.3f ms | rows in to painted %7.3f ms | the page's GET, kept "
        "connection %7.3f ms\n",
        shown, f.painted, f.insertedToPaint, f.keptGet);
  }
}

}  // namespace
}  // namespace tovrik::bench

int main(int argc, char** argv) {
  tovrik::bench::PrepareEnvironment();
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tovrik::bench::PrintSummary();
  return 0;
}
