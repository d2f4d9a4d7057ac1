// Choosing a topic and a message row in the real window (offscreen) against tovrik-board run as
// a process of its own, each choice beside one bare libcurl GET of the same page; then the topic
// choice on list pages padded to 10 KB .. 10 MB, served from this process; then the first choice
// of fresh processes of this program, before libcurl is loaded. The samples of the choice and of
// the bare GET alternate, so both see the same machine. Prints the ratios at the end.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/session_loop.h"
#include "bench/support/environment.h"
#include "bench/support/sample_pages.h"
#include "bench/support/sample_stats.h"
#include "bench/support/sample_window.h"
#include "bench/window/lines_painted.h"
#include "net/board_address.h"
#include "scrape/message_body.h"
#include "scrape/message_list.h"
#include "tests/support/bare_get.h"
#include "tests/support/board_process.h"
#include "tests/support/http_get.h"
#include "tests/support/local_server.h"
#include "text/page_decoding.h"

namespace tovrik::bench {
namespace {

using test::BareGet;
using test::HttpGet;
using test::KeptGet;
using test::LineCentre;

constexpr int kWarmUpChoices = 6;
// The padded list pages: at least this long.
constexpr std::array<std::size_t, 4> kGrowthLengths = {10 << 10, 100 << 10, 1 << 20, 10 << 20};
const std::array<std::u16string, 2> kTopicIds = {u"usdjpy", u"eurjpy"};  // lines 0 and 1 of List5

// These two out of line, so that a profiler can collect the choices and the painting alone:
//   valgrind --tool=callgrind --toggle-collect='*ClickAt*' --toggle-collect='*Paint*' ...
// The click, and the event loop until its choice has shown what the page gives.
[[gnu::noinline]] void ClickAt(const MainWindow& window, QListWidget* list, QPoint at) {
  test::PressAt(list, at);
  test::RunUntilIdle(window);
}

// The event loop, until the window has painted the lines that the choice brought.
[[gnu::noinline]] void WaitUntilPainted(const LinesPainted& lines) {
  RunLoopUntil([&lines] { return lines.painted(); });
}

// The user's click on one of the first two lines of a list, found before any timing starts.
class FirstTwoLines {
 public:
  FirstTwoLines(const MainWindow& window, QListWidget* list)
      : window_(&window), list_(list), centres_{LineCentre(list, 0), LineCentre(list, 1)} {}
  void Click(int i) const { ClickAt(*window_, list_, centres_[i % 2]); }

 private:
  const MainWindow* window_;
  QListWidget* list_;
  std::array<QPoint, 2> centres_;
};

test::ListeningBoard& Board() {
  static test::ListeningBoard board;
  return board;
}

// What a benchmark does for its i-th choice.
struct ChoiceSteps {
  QListWidget* shown;                   // the list that gets the page's lines
  std::function<void(int)> choose;      // the user's click
  std::function<bool(int)> landed;      // the lists now show what that click must show
  std::function<std::string(int)> url;  // the page the click fetches
  std::function<void(int)> afterBytes;  // decoding, cutting and walking that page's bytes
};

struct Figures {
  double choice = 0;      // median seconds from the click to the rows in the list
  double painted = 0;     // ... and painted there by the window
  double bareGet = 0;     // median seconds of the bare GET of the same page, new connection
  double keptGet = 0;     // ... on a kept connection
  double fetch = 0;       // median seconds of the window's transfer driven by poll (HttpGet)
  double loopFetch = 0;   // ... and driven by Qt's event loop (SessionLoop), as the window does
  double afterBytes = 0;  // median seconds of the work on the page's bytes
  std::size_t pageBytes = 0;
};

std::map<std::string, Figures>& Results() {
  static std::map<std::string, Figures> results;
  return results;
}

double TimeBareGet(const std::string& url) {
  const auto start = Clock::now();
  BareGet(url);
  return SecondsSince(start);
}

double TimeKeptGet(KeptGet& kept, const std::string& url) {
  const auto start = Clock::now();
  kept.Get(url);
  return SecondsSince(start);
}

double TimeFetch(const std::string& url) {
  const auto start = Clock::now();
  benchmark::DoNotOptimize(HttpGet(url, FetchLimits{}));
  return SecondsSince(start);
}

double TimeLoopFetch(const std::string& url) {
  QCoreApplication::processEvents();  // what the choice left behind is not the transfer's
  const auto start = Clock::now();
  static SessionLoop loop;
  std::optional<TransferOutcome> fetched;
  const HttpTransfer transfer(
      loop.session(), url, FetchLimits{},
      [&fetched](TransferOutcome outcome) { fetched = std::move(outcome); });
  RunLoopUntil([&fetched] { return fetched.has_value(); });
  benchmark::DoNotOptimize(fetched);
  return SecondsSince(start);
}

void Measure(benchmark::State& state, const std::string& name, const ChoiceSteps& steps,
             std::size_t pageBytes) {
  for (int i = 0; i < kWarmUpChoices; ++i) {
    steps.choose(i);
    BareGet(steps.url(i));
  }
  KeptGet kept;
  std::vector<double> choice, painted, bareGet, keptGet, fetch, loopFetch, afterBytes;
  LinesPainted lines(steps.shown);
  int i = 0;
  for (auto _ : state) {
    // The order flips every two choices, so neither side always runs on a warmer cache.
    const bool getFirst = (i / 2) % 2 == 1;
    if (getFirst) bareGet.push_back(TimeBareGet(steps.url(i)));
    lines.Reset();
    const auto start = Clock::now();
    steps.choose(i);
    choice.push_back(SecondsSince(start));
    WaitUntilPainted(lines);
    painted.push_back(SecondsSince(start));
    if (!getFirst) bareGet.push_back(TimeBareGet(steps.url(i)));
    keptGet.push_back(TimeKeptGet(kept, steps.url(i)));
    fetch.push_back(TimeFetch(steps.url(i)));
    loopFetch.push_back(TimeLoopFetch(steps.url(i)));
    if (!steps.landed(i)) {
      state.SkipWithError("the choice did not show its page");
      return;
    }
    const auto workStart = Clock::now();
    steps.afterBytes(i);
    afterBytes.push_back(SecondsSince(workStart));
    state.SetIterationTime(choice.back());
    ++i;
  }
  const Figures figures{Median(choice), Median(painted),   Median(bareGet),    Median(keptGet),
                        Median(fetch),  Median(loopFetch), Median(afterBytes), pageBytes};
  Results()[name] = figures;
  state.counters["choice_ms"] = figures.choice * 1e3;
  state.counters["painted_ms"] = figures.painted * 1e3;
  state.counters["bare_get_ms"] = figures.bareGet * 1e3;
  state.counters["kept_get_ms"] = figures.keptGet * 1e3;
  state.counters["fetch_ms"] = figures.fetch * 1e3;
  state.counters["loop_fetch_ms"] = figures.loopFetch * 1e3;
  state.counters["ratio"] = figures.choice / figures.bareGet;
  state.counters["after_bytes_pct"] = 100 * figures.afterBytes / figures.choice;
}

// The bytes and content type of a page as the window receives them.
HttpResponse FetchOnce(const std::string& url) { return HttpGet(url, FetchLimits{}); }

void WalkListBytes(const HttpResponse& response) {
  std::u16string cleanTitle;
  const std::u16string page = DecodePage(response.body, response.contentType);
  benchmark::DoNotOptimize(WalkMessageList(page, cleanTitle));
}

void WalkBodyBytes(const HttpResponse& response) {
  const std::u16string page = DecodePage(response.body, response.contentType);
  benchmark::DoNotOptimize(WalkMessageBody(page));
}

// Alternates between the first two topics, so each click is a new choice.
ChoiceSteps TopicSteps(TestWindow& window, const std::string& boardBase, std::size_t expectedRows) {
  auto pages = std::make_shared<std::array<HttpResponse, 2>>();
  for (int t = 0; t < 2; ++t) (*pages)[t] = FetchOnce(MessageListUrl(boardBase, kTopicIds[t]));
  return {
      window.list("List2"),
      [lines = FirstTwoLines(window, window.list("List5"))](int i) { lines.Click(i); },
      [&window, expectedRows](int i) {
        return window.messages.isEmpty() && window.curTid() == kTopicIds[i % 2] &&
               static_cast<std::size_t>(window.list("List2")->count()) == expectedRows;
      },
      [boardBase](int i) { return MessageListUrl(boardBase, kTopicIds[i % 2]); },
      [pages](int i) { WalkListBytes((*pages)[i % 2]); },
  };
}

void TopicChoice(benchmark::State& state) {
  const std::string base = Board().BaseUrl();
  auto window = OpenWindow(base);
  Measure(state, "topic", TopicSteps(*window, base, 40),
          FetchOnce(MessageListUrl(base, kTopicIds[0])).body.size());
}

// Alternates between the first two message rows of the first topic.
void MessageChoice(benchmark::State& state) {
  const std::string base = Board().BaseUrl();
  auto window = OpenWindow(base);
  ClickAt(*window, window->list("List5"), LineCentre(window->list("List5"), 0));
  std::array<std::string, 2> urls;
  std::array<QString, 2> firstBodyLines;
  auto pages = std::make_shared<std::array<HttpResponse, 2>>();
  for (int r = 0; r < 2; ++r) {
    const QString row = window->list("List2")->item(r)->text();
    urls[r] = MessageUrl(base, kTopicIds[0], row.section(u' ', 0, 0).toStdU16String());
    (*pages)[r] = FetchOnce(urls[r]);
    ClickAt(*window, window->list("List2"), LineCentre(window->list("List2"), r));
    firstBodyLines[r] = window->firstLine("List4");
  }
  TestWindow& w = *window;
  const ChoiceSteps steps{
      w.list("List4"),
      [lines = FirstTwoLines(w, w.list("List2"))](int i) { lines.Click(i); },
      [&w, firstBodyLines](int i) {
        return w.messages.isEmpty() && !firstBodyLines[i % 2].isEmpty() &&
               w.firstLine("List4") == firstBodyLines[i % 2];
      },
      [urls](int i) { return urls[i % 2]; },
      [pages](int i) { WalkBodyBytes((*pages)[i % 2]); },
  };
  Measure(state, "message", steps, (*pages)[0].body.size());
}

// The padded list page that the growth server answers every request with.
class GrowthPage {
 public:
  void Set(std::string bytes) {
    std::lock_guard lock(mutex_);
    bytes_ = std::make_shared<const std::string>(std::move(bytes));
  }
  std::shared_ptr<const std::string> Get() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::string> bytes_ = std::make_shared<const std::string>();
};

void TopicChoiceGrowth(benchmark::State& state) {
  static GrowthPage page;
  static test::LocalServer server([](httplib::Server& http) {
    http.Get("/bbs", [](const httplib::Request&, httplib::Response& response) {
      const auto bytes = page.Get();
      response.set_content(bytes->data(), bytes->size(), kPageContentType);
    });
  });
  const auto length = static_cast<std::size_t>(state.range(0));
  page.Set(PaddedListPageBytes("usdjpy", length));
  auto window = OpenWindow(server.BaseUrl());
  Measure(state, "growth " + std::to_string(length), TopicSteps(*window, server.BaseUrl(), 40),
          page.Get()->size());
}

BENCHMARK(TopicChoice)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MessageChoice)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TopicChoiceGrowth)
    ->Arg(kGrowthLengths[0])
    ->Arg(kGrowthLengths[1])
    ->Arg(kGrowthLengths[2])
    ->Arg(kGrowthLengths[3])
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

constexpr const char* kFirstChoicesFlag = "--first-choices=";
constexpr int kChoicesAfterStart = 4;

bool LibcurlIsLoaded() {
  void* library = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) return false;
  dlclose(library);
  return true;
}

// A reader's look at the topics before the first click, the least a person takes; the
// window's event loop runs meanwhile, as it does for the reader.
constexpr int kReaderPauseMs = 300;

// In a fresh process, the first topic choices after start, the first a reader's pause after the
// window was shown. Prints their milliseconds on one line.
int TimeChoicesAfterStart(const std::string& boardBase) {
  if (LibcurlIsLoaded()) {
    std::fputs("libcurl was loaded before the window was shown\n", stderr);
    return 2;
  }
  auto window = OpenWindow(boardBase);
  QTest::qWait(kReaderPauseMs);
  const FirstTwoLines lines(*window, window->list("List5"));
  for (int i = 0; i < kChoicesAfterStart; ++i) {
    const auto start = Clock::now();
    lines.Click(i);
    std::printf("%.4f ", SecondsSince(start) * 1e3);
  }
  std::printf("\n");
  return window->messages.isEmpty() ? 0 : 1;
}

struct AfterStart {
  double first = 0;  // median milliseconds of the first choice of a process
  double later = 0;  // ... of its last
};
AfterStart afterStart;

std::vector<double> ChoicesOfAFreshProcess(const std::string& boardBase) {
  const std::string command = std::filesystem::read_symlink("/proc/self/exe").string() + " " +
                              kFirstChoicesFlag + boardBase;
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) throw std::runtime_error("could not start " + command);
  std::vector<double> times;
  double milliseconds = 0;
  while (std::fscanf(child, "%lf", &milliseconds) == 1) times.push_back(milliseconds);
  if (pclose(child) != 0 || times.size() != kChoicesAfterStart) {
    throw std::runtime_error(command + " failed");
  }
  return times;
}

void FirstChoiceAfterStart(benchmark::State& state) {
  const std::string base = Board().BaseUrl();
  std::vector<double> first, later;
  for (auto _ : state) {
    const std::vector<double> times = ChoicesOfAFreshProcess(base);
    first.push_back(times.front());
    later.push_back(times.back());
    state.SetIterationTime(times.front() / 1e3);
  }
  afterStart = {Median(first), Median(later)};
  state.counters["first_ms"] = afterStart.first;
  state.counters["later_ms"] = afterStart.later;
}

BENCHMARK(FirstChoiceAfterStart)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintChoice(const char* what, const Figures& f) {
  std::printf("%s, page of %zu bytes\n", what, f.pageBytes);
  std::printf(
      "  click to the lines %7.3f ms | bare GET, new connection %7.3f ms, kept connection %7.3f "
      "ms\n",
      f.choice * 1e3, f.bareGet * 1e3, f.keptGet * 1e3);
  std::printf("  until painted      %7.3f ms\n", f.painted * 1e3);
  std::printf(
      "  the window's transfer alone: on Qt's event loop %7.3f ms | driven by poll %7.3f ms\n",
      f.loopFetch * 1e3, f.fetch * 1e3);
  std::printf("  after the bytes    %7.3f ms = %4.1f %% of the choice (target < 5 %%)\n",
              f.afterBytes * 1e3, 100 * f.afterBytes / f.choice);
}

void PrintSummary() {
  const auto& results = Results();
  std::printf("\nmedians over each benchmark's choices\n");
  if (results.contains("topic")) PrintChoice("topic choice", results.at("topic"));
  if (results.contains("message")) PrintChoice("message choice", results.at("message"));
  const Figures* previous = nullptr;
  std::printf(
      "\ngrowth of the topic choice with the list page's length (the list alone is longer "
      "than 10 KB)\n");
  for (const std::size_t length : kGrowthLengths) {
    const auto found = results.find("growth " + std::to_string(length));
    if (found == results.end()) continue;
    const Figures& f = found->second;
    std::printf(
        "%9zu bytes: choice %7.3f ms | bare GET %7.3f ms | transfer on the loop %7.3f ms | after "
        "the bytes %7.3f ms",
        f.pageBytes, f.choice * 1e3, f.bareGet * 1e3, f.loopFetch * 1e3, f.afterBytes * 1e3);
    if (previous != nullptr) {
      const double growth =
          (f.choice / previous->choice) / (static_cast<double>(f.pageBytes) / previous->pageBytes);
      std::printf(" | grew %.2fx as fast as the length (target <= 1)", growth);
    }
    std::printf("\n");
    previous = &f;
  }
  if (afterStart.first > 0) {
    std::printf(
        "\nfirst topic choice of a fresh process, %d ms after its window was shown %7.3f ms | "
        "its %dth choice %7.3f ms\n",
        kReaderPauseMs, afterStart.first, kChoicesAfterStart, afterStart.later);
  }
}

}  // namespace
}  // namespace tovrik::bench

int main(int argc, char** argv) {
  tovrik::bench::PrepareEnvironment();
  QApplication application(argc, argv);
  const std::string_view flag = tovrik::bench::kFirstChoicesFlag;
  if (argc == 2 && std::string_view(argv[1]).starts_with(flag)) {
    return tovrik::bench::TimeChoicesAfterStart(std::string(argv[1] + flag.size()));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tovrik::bench::PrintSummary();
  return 0;
}
