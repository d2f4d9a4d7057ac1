// The real window (offscreen) on a board given by --board, as wan_bench.sh drives it over a
// delayed link; it prints milliseconds from the click to the lines painted, one figure a line:
//   wan_choice first PAUSE_MS --board URL   a fresh process: the window shown, PAUSE_MS of
//                                           its event loop, then the first topic choice (its
//                                           list fetched ahead since the first paint); after
//                                           the figure, the process's TCP connections as the
//                                           rows went in
//   wan_choice second PAUSE_MS --board URL  the same with the second topic chosen first, whose
//                                           list nobody fetched ahead
//   wan_choice window --board URL           a warmed window that makes one choice for each
//                                           line read from standard input, of a page not
//                                           fetched ahead: "topic", "message", or "busy" (a
//                                           topic while two messages are on their way ahead),
//                                           and prints its figure and the number of choices
//                                           the command made; it first prints the pages of the
//                                           topics and of two messages ("page URL", topics
//                                           first) and "ready"
//   wan_choice keys PAUSE_MS --board URL    reading down the first topic: its rows shown, then
//                                           20 Down keys on them, PAUSE_MS of the event loop
//                                           before each; for each key, the milliseconds from
//                                           the key to its body painted
// A choice that does not show its page ends the program with status 1 and says why.

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/main_window.h"
#include "bench/support/environment.h"
#include "bench/support/sample_stats.h"
#include "bench/support/sample_window.h"
#include "net/board_address.h"

namespace tovrik::bench {
namespace {

// The lines of List5, in order.
const std::array<std::u16string, 4> kTopicIds = {u"usdjpy", u"eurjpy", u"gbpjpy", u"audjpy"};

[[noreturn]] void Fail(const std::string& what) {
  std::cerr << "wan_choice: " << what << "\n";
  std::exit(1);
}

// The last message box's text, and its informative text in brackets.
std::string WhatTheWindowShows(const TestWindow& window) {
  const QString& informative = window.details.last();
  const QString& text = window.messages.last();
  return (informative.isEmpty() ? text : text + " (" + informative + ")").toStdString();
}

// The click on a line, and the event loop until its choice has shown what the page gives in
// list `shownIn`, that list painted at once as the next frame paints it; gives the milliseconds
// from the click.
double ClickLine(TestWindow& window, const char* listName, int row, const char* shownIn) {
  QListWidget* list = window.list(listName);
  if (list->count() <= row) Fail(std::string(listName) + " has no line " + std::to_string(row));
  const QPoint at = test::LineCentre(list, row);
  const auto start = Clock::now();
  test::PressAt(list, at);
  test::RunUntilIdle(window);
  window.list(shownIn)->viewport()->repaint();
  const double milliseconds = SecondsSince(start) * 1e3;
  if (!window.messages.isEmpty()) Fail("the window shows: " + WhatTheWindowShows(window));
  return milliseconds;
}

double ChooseTopic(TestWindow& window, int topic) {
  const double milliseconds = ClickLine(window, "List5", topic, "List2");
  if (window.curTid() != kTopicIds[topic] || window.list("List2")->count() == 0) {
    Fail("the topic choice did not show its rows");
  }
  return milliseconds;
}

void WaitForNothingAhead(const TestWindow& window) {
  if (!QTest::qWaitFor([&window] { return !window.fetchingAhead(); }, 20'000)) {
    Fail("a fetch ahead did not end within 20 s");
  }
}

void RunLoopFor(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// The inodes of the process's sockets; cheap enough to take inside a timed choice.
std::set<ino_t> SocketInodes() {
  constexpr int kDescriptorsLooked = 128;
  std::set<ino_t> inodes;
  struct stat status {};
  for (int descriptor = 0; descriptor < kDescriptorsLooked; ++descriptor) {
    if (fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode)) inodes.insert(status.st_ino);
  }
  return inodes;
}

// Those of `inodes` that are TCP connections established or being opened, by the kernel's
// tables, whose reading takes milliseconds.
int OpenConnections(const std::set<ino_t>& inodes) {
  int open = 0;
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::ifstream lines(table);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::array<std::string, 10> field;  // the socket's inode is the tenth, its state the fourth
      for (std::string& each : field) fields >> each;
      const bool opening = field[3] == "01" || field[3] == "02";  // established, SYN sent
      if (opening && inodes.contains(std::stoull(field[9]))) ++open;
    }
  }
  return open;
}

// The sockets are taken as the rows go in, before the fetch ahead that they start, and told
// from the kernel's tables once the figure is taken.
int FirstChoice(const std::string& boardBase, int pauseMilliseconds, int topic) {
  const auto window = OpenWindow(boardBase);
  RunLoopFor(pauseMilliseconds);
  std::optional<std::set<ino_t>> atTheRows;
  QObject::connect(window->list("List2")->model(), &QAbstractItemModel::rowsInserted, [&atTheRows] {
    if (!atTheRows) atTheRows = SocketInodes();
  });
  const double milliseconds = ChooseTopic(*window, topic);
  if (!atTheRows) Fail("the rows went in unseen");
  std::printf("%.3f %d\n", milliseconds, OpenConnections(*atTheRows));
  std::fflush(stdout);
  WaitForNothingAhead(*window);  // so that the board has had every request of the choice
  return 0;
}

// Painted: the body list drawn at once, as the next frame draws it.
int ReadDown(const std::string& boardBase, int pauseMilliseconds) {
  const auto window = OpenWindow(boardBase);
  RunLoopFor(1000);
  ChooseTopic(*window, 0);
  QListWidget* rows = window->list("List2");
  QListWidget* body = window->list("List4");
  rows->setFocus();
  constexpr int kKeys = 20;
  if (rows->count() < kKeys) Fail("the first topic has fewer than 20 rows");
  for (int key = 0; key < kKeys; ++key) {
    RunLoopFor(pauseMilliseconds);
    const auto start = Clock::now();
    QTest::keyClick(rows, Qt::Key_Down);
    test::RunUntilIdle(*window);
    body->viewport()->repaint();
    const double milliseconds = SecondsSince(start) * 1e3;
    if (!window->messages.isEmpty()) Fail("the window shows: " + WhatTheWindowShows(*window));
    if (rows->currentRow() != key || body->count() == 0) Fail("a key showed no body");
    std::printf("%.3f\n", milliseconds);
  }
  return 0;
}

// Later choices, none of a page fetched ahead: each topic in turn, and in the topic shown a row
// whose message and neighbours have not been fetched, three rows below the last. Before each
// choice and after it the window runs until nothing is on its way ahead, so that what the board
// receives in between is the choice's own.
class LaterChoices {
 public:
  explicit LaterChoices(const std::string& boardBase) : window_(OpenWindow(boardBase)) {
    WaitForNothingAhead();
    for (int topic = 0; topic < kTopics; ++topic) {
      pages_.push_back(MessageListUrl(boardBase, kTopicIds.at(topic)));
      ChooseTopic(*window_, topic);
      WaitForNothingAhead();
      if (topic < 2) {
        const QString line = window_->list("List2")->item(0)->text();
        messagePages_.push_back(
            MessageUrl(boardBase, kTopicIds.at(topic), line.section(u' ', 0, 0).toStdU16String()));
      }
    }
    topic_ = kTopics - 1;
    choices_ = 0;
  }

  // The choices made since the last call, those that find a topic with a fresh row included.
  int TakeChoices() { return std::exchange(choices_, 0); }

  // The addresses of the topic pages, then of two message pages.
  std::vector<std::string> pages() const {
    std::vector<std::string> all = pages_;
    all.insert(all.end(), messagePages_.begin(), messagePages_.end());
    return all;
  }

  // A topic choice; its list was not fetched ahead.
  double Topic() {
    WaitForNothingAhead();
    const double milliseconds = NextTopic();
    WaitForNothingAhead();
    return milliseconds;
  }

  // A message choice; neither it nor the rows beside it were fetched ahead.
  double Message() {
    ShowTopicWithFreshRow();
    const double milliseconds = FreshMessage();
    WaitForNothingAhead();
    return milliseconds;
  }

  // A topic choice made as soon as a message choice has shown its body, while the message's
  // two neighbours are on their way ahead.
  double TopicWhileTwoAhead() {
    ShowTopicWithFreshRow();
    FreshMessage();
    // Over the delayed link they take a round trip; on 127.0.0.1 they may have ended already.
    if (!window_->fetchingAhead()) Fail("the message choice fetched nothing ahead");
    const double milliseconds = NextTopic();
    WaitForNothingAhead();
    return milliseconds;
  }

 private:
  static constexpr int kTopics = static_cast<int>(kTopicIds.size());
  static constexpr int kFirstFreshRow = 2;  // row 0 is fetched ahead with its list
  static constexpr int kRowStride = 3;

  void WaitForNothingAhead() { tovrik::bench::WaitForNothingAhead(*window_); }

  double NextTopic() {
    ++choices_;
    topic_ = (topic_ + 1) % kTopics;
    return ChooseTopic(*window_, topic_);
  }

  bool HasFreshRow(int topic) const { return nextRow_.at(topic) < window_->list("List2")->count(); }

  // The topic shown, or the next with a row left, its fetches ahead ended.
  void ShowTopicWithFreshRow() {
    WaitForNothingAhead();
    for (int tries = 0; !HasFreshRow(topic_); ++tries) {
      if (tries == kTopics) Fail("no fresh message row is left");
      NextTopic();
      WaitForNothingAhead();
    }
  }

  double FreshMessage() {
    ++choices_;
    const int row = nextRow_.at(topic_);
    nextRow_.at(topic_) += kRowStride;
    const double milliseconds = ClickLine(*window_, "List2", row, "List4");
    if (window_->list("List4")->count() == 0) Fail("the message choice did not show its body");
    return milliseconds;
  }

  std::unique_ptr<TestWindow> window_;
  std::vector<std::string> pages_;
  std::vector<std::string> messagePages_;
  std::array<int, kTopics> nextRow_ = {kFirstFreshRow, kFirstFreshRow, kFirstFreshRow,
                                       kFirstFreshRow};
  int topic_ = 0;
  int choices_ = 0;
};

// Reads the commands as they come, so the window's event loop runs while it waits for one. The
// driver sends the next command only after the answer to the last.
int LaterChoicesFromInput(const std::string& boardBase) {
  LaterChoices choices(boardBase);
  for (const std::string& page : choices.pages()) std::printf("page %s\n", page.c_str());
  std::printf("ready\n");
  std::fflush(stdout);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&choices, &input] {
    input.setEnabled(false);  // the choice runs the event loop itself
    std::string command;
    if (!std::getline(std::cin, command)) {
      QCoreApplication::exit(0);
      return;
    }
    double milliseconds = 0;
    if (command == "topic") {
      milliseconds = choices.Topic();
    } else if (command == "message") {
      milliseconds = choices.Message();
    } else if (command == "busy") {
      milliseconds = choices.TopicWhileTwoAhead();
    } else {
      Fail("unknown command \"" + command + "\"");
    }
    std::printf("%.3f %d\n", milliseconds, choices.TakeChoices());
    std::fflush(stdout);
    input.setEnabled(true);
  });
  return QApplication::exec();
}

// The viewer's own reading of --board, on the arguments after the mode.
std::string BoardBaseFrom(const QStringList& viewerArguments) {
  const ViewerCommand command = ReadViewerCommandLine(viewerArguments, true);
  if (command.exitStatus) Fail(command.text);
  return command.boardBase;
}

}  // namespace
}  // namespace tovrik::bench

int main(int argc, char** argv) {
  tovrik::bench::PrepareEnvironment();
  const QApplication application(argc, argv);
  QStringList arguments = QApplication::arguments();
  const QString mode = arguments.value(1);
  const bool second = mode == QLatin1String("second");
  if ((mode == QLatin1String("first") || second) && arguments.size() > 2) {
    bool isNumber = false;
    const int pause = arguments[2].toInt(&isNumber);
    if (!isNumber || pause < 0) tovrik::bench::Fail("PAUSE_MS must be a whole number");
    arguments.remove(1, 2);
    return tovrik::bench::FirstChoice(tovrik::bench::BoardBaseFrom(arguments), pause,
                                      second ? 1 : 0);
  }
  if (mode == QLatin1String("keys") && arguments.size() > 2) {
    bool isNumber = false;
    const int pause = arguments[2].toInt(&isNumber);
    if (!isNumber || pause < 0) tovrik::bench::Fail("PAUSE_MS must be a whole number");
    arguments.remove(1, 2);
    return tovrik::bench::ReadDown(tovrik::bench::BoardBaseFrom(arguments), pause);
  }
  if (mode == QLatin1String("window")) {
    arguments.remove(1);
    return tovrik::bench::LaterChoicesFromInput(tovrik::bench::BoardBaseFrom(arguments));
  }
  std::cerr << "usage: wan_choice first|second|keys PAUSE_MS --board URL"
               " | wan_choice window --board URL\n";
  return 2;
}
