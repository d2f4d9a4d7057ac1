// A soak of the real window (offscreen) against tovrik-board run as a process of its own:
//   soak        10,000 choices, a topic and then one of its message rows in turn, clicked as a
//               user would. The resident memory is sampled every 1,000 choices; once the first
//               thousand have warmed the caches, it must hold still.
//   soak keys   2,000 message choices of a topic of 2,500 messages, read down with the Down key
//               (each message a new one, fetched ahead or kept, the older rows fetched at the
//               end of the list); the resident memory after 2,000 must be at most 1.2 times
//               that after 10.
// Prints the samples; the exit status is 1 when a target is missed or a choice failed.

#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/main_window.h"
#include "bench/support/long_topic.h"
#include "tests/support/board_process.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/temp_folder.h"

namespace tovrik::bench {
namespace {

constexpr int kChoices = 10'000;
constexpr int kSampleEvery = 1'000;
// What the allocator may drift by with nothing kept; a leak of one page a choice is far more.
constexpr long kSlackKiB = 1024;

// The real window; a failure it would show is counted instead, and the program does not end.
class SoakWindow : public MainWindow {
 public:
  using MainWindow::MainWindow;

  QListWidget* list(const char* name) { return findChild<QListWidget*>(QLatin1String(name)); }
  int failures = 0;

 protected:
  void ShowStopMessage(const QString&, const QString&) override { ++failures; }
  void EndProgram() override {}
};

long ResidentKiB() {
  long pages = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The click, and the event loop until its choice has shown what the page gives.
void Click(const MainWindow& window, QListWidget* list, int row) {
  QListWidgetItem* item = list->item(row);
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
  while (window.fetching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int Soak() {
  const test::ListeningBoard board;
  SoakWindow window(
      {board.BaseUrl(), FetchLimits{}, std::filesystem::path(TOVRIK_SAMPLE_TOPIC_FILE)});
  window.LoadExchList();
  window.show();
  QListWidget* topics = window.list("List5");
  QListWidget* rows = window.list("List2");
  QListWidget* body = window.list("List4");

  std::vector<long> samples;
  int emptyChoices = 0;
  for (int choice = 1; choice <= kChoices; ++choice) {
    const int pair = (choice - 1) / 2;
    if (choice % 2 == 1) {
      Click(window, topics, pair % topics->count());
      if (rows->count() == 0) ++emptyChoices;
    } else if (rows->count() > 0) {
      Click(window, rows, pair % rows->count());
      if (body->count() == 0) ++emptyChoices;
    }
    if (choice % kSampleEvery == 0) {
      samples.push_back(ResidentKiB());
      std::printf("%6d choices: %8ld KiB resident\n", choice, samples.back());
      std::fflush(stdout);
    }
  }

  const long growth = samples.back() - samples.front();
  const bool grew = growth > kSlackKiB;
  std::printf("failed fetches: %d, choices that showed nothing: %d\n", window.failures,
              emptyChoices);
  std::printf("after the first thousand choices the resident memory %s: %+ld KiB (slack %ld)\n",
              grew ? "GREW" : "held still", growth, kSlackKiB);
  return grew || window.failures > 0 || emptyChoices > 0 ? 1 : 0;
}

constexpr int kTopicMessages = 2'500;
constexpr int kMessageChoices = 2'000;
constexpr int kEarlyChoices = 10;
constexpr double kMostGrowth = 1.2;

void WaitWhileFetching(const MainWindow& window) {
  while (window.fetching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int ReadDownSoak() {
  const test::TempFolder data;
  data.Write("usdjpy.txt", TopicText(kTopicMessages, "見通し"));
  const int port = test::FreeLoopbackPort();
  test::BoardProcess board({"--port", std::to_string(port), "--data", data.path().string()});
  if (board.FirstLine().find("listening") == std::string::npos) {
    std::fprintf(stderr, "soak: tovrik-board did not start on port %d\n", port);
    return 1;
  }
  SoakWindow window({"http://127.0.0.1:" + std::to_string(port), FetchLimits{},
                     std::filesystem::path(TOVRIK_SAMPLE_TOPIC_FILE)});
  window.LoadExchList();
  window.show();
  QListWidget* rows = window.list("List2");
  QListWidget* body = window.list("List4");
  Click(window, window.list("List5"), 0);
  rows->setFocus();

  long early = 0;
  int choices = 0;
  int emptyChoices = 0;
  // A Down on the last row fetches the older rows and chooses nothing.
  for (int keys = 0; choices < kMessageChoices && keys < 2 * kMessageChoices; ++keys) {
    const int before = rows->currentRow();
    QTest::keyClick(rows, Qt::Key_Down);
    WaitWhileFetching(window);
    if (rows->currentRow() == before) continue;
    ++choices;
    if (body->count() == 0) ++emptyChoices;
    if (choices == kEarlyChoices) early = ResidentKiB();
    if (choices == kEarlyChoices || choices % 500 == 0) {
      std::printf("%6d message choices: %8ld KiB resident, %d rows shown\n", choices, ResidentKiB(),
                  rows->count());
      std::fflush(stdout);
    }
  }
  const double growth = static_cast<double>(ResidentKiB()) / static_cast<double>(early);
  std::printf("failed fetches: %d, choices that showed nothing: %d\n", window.failures,
              emptyChoices);
  std::printf("after %d message choices %.2f times the resident memory after %d (at most %.1f)\n",
              choices, growth, kEarlyChoices, kMostGrowth);
  const bool met = choices == kMessageChoices && growth <= kMostGrowth;
  return met && window.failures == 0 && emptyChoices == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tovrik::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (QApplication::arguments().value(1) == QLatin1String("keys")) {
    return tovrik::bench::ReadDownSoak();
  }
  return tovrik::bench::Soak();
}
