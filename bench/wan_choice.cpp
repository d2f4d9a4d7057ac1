// The real window (offscreen) on a board given by --board, as wan_bench.sh drives it over a
// delayed link; it prints milliseconds from the click to the lines, one figure a line:
//   wan_choice first PAUSE_MS --board URL   a fresh process: the window shown, PAUSE_MS of
//                                           its event loop, then the first topic choice
//   wan_choice window --board URL           a warmed window that makes one choice for each
//                                           line read from standard input ("topic" or
//                                           "message"), its event loop running in between;
//                                           it first prints the pages those choices fetch
//                                           ("page URL", topics first) and "ready"
//   wan_choice keys PAUSE_MS --board URL    reading down the first topic: its rows shown, then
//                                           20 Down keys on them, PAUSE_MS of the event loop
//                                           before each; for each key, the milliseconds from
//                                           the key to its body painted
// A choice that does not show its page ends the program with status 1 and says why.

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
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/main_window.h"
#include "bench/bench_environment.h"
#include "bench/bench_window.h"
#include "bench/sample_stats.h"
#include "net/board_address.h"

namespace tovrik::bench {
namespace {

const std::array<std::u16string, 2> kTopicIds = {u"usdjpy", u"eurjpy"};  // lines 0 and 1 of List5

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

// The click on a line, and the event loop until its choice has shown what the page gives;
// gives the milliseconds from the click.
double ClickLine(TestWindow& window, const char* listName, int row) {
  QListWidget* list = window.list(listName);
  if (list->count() <= row) Fail(std::string(listName) + " has no line " + std::to_string(row));
  const QPoint at = test::LineCentre(list, row);
  const auto start = Clock::now();
  test::PressAt(list, at);
  test::RunUntilIdle(window);
  const double milliseconds = SecondsSince(start) * 1e3;
  if (!window.messages.isEmpty()) Fail("the window shows: " + WhatTheWindowShows(window));
  return milliseconds;
}

double ChooseTopic(TestWindow& window, int topic) {
  const double milliseconds = ClickLine(window, "List5", topic);
  if (window.curTid() != kTopicIds[topic] || window.list("List2")->count() == 0) {
    Fail("the topic choice did not show its rows");
  }
  return milliseconds;
}

void RunLoopFor(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

int FirstChoice(const std::string& boardBase, int pauseMilliseconds) {
  const auto window = OpenWindow(boardBase);
  RunLoopFor(pauseMilliseconds);
  std::printf("%.3f\n", ChooseTopic(*window, 0));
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

// Later choices: the topics and the first two message rows of each in turn, so every click is
// a new choice. The body each row shows is learnt while the window warms up.
class LaterChoices {
 public:
  explicit LaterChoices(const std::string& boardBase) : window_(OpenWindow(boardBase)) {
    std::vector<std::string> messagePages;
    for (int topic = 0; topic < 2; ++topic) {
      pages_.push_back(MessageListUrl(boardBase, kTopicIds[topic]));
      ChooseTopic(*window_, topic);
      for (int row = 0; row < 2; ++row) {
        const QString line = window_->list("List2")->item(row)->text();
        messagePages.push_back(
            MessageUrl(boardBase, kTopicIds[topic], line.section(u' ', 0, 0).toStdU16String()));
        ClickLine(*window_, "List2", row);
        bodies_[{topic, row}] = window_->firstLine("List4");
      }
    }
    pages_.insert(pages_.end(), messagePages.begin(), messagePages.end());
    topic_ = 1;
  }

  // The addresses of the two topic pages, then of the four message pages.
  const std::vector<std::string>& pages() const { return pages_; }

  double Topic() {
    topic_ = 1 - topic_;
    return ChooseTopic(*window_, topic_);
  }

  double Message() {
    row_ = 1 - row_;
    const double milliseconds = ClickLine(*window_, "List2", row_);
    const QString& body = bodies_.at({topic_, row_});
    if (body.isEmpty() || window_->firstLine("List4") != body) {
      Fail("the message choice did not show its body");
    }
    return milliseconds;
  }

 private:
  std::unique_ptr<TestWindow> window_;
  std::map<std::pair<int, int>, QString> bodies_;
  std::vector<std::string> pages_;
  int topic_ = 0;
  int row_ = 1;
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
    if (command == "topic") {
      std::printf("%.3f\n", choices.Topic());
    } else if (command == "message") {
      std::printf("%.3f\n", choices.Message());
    } else if (!command.empty()) {
      Fail("unknown command \"" + command + "\"");
    }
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
  if (mode == QLatin1String("first") && arguments.size() > 2) {
    bool isNumber = false;
    const int pause = arguments[2].toInt(&isNumber);
    if (!isNumber || pause < 0) tovrik::bench::Fail("PAUSE_MS must be a whole number");
    arguments.remove(1, 2);
    return tovrik::bench::FirstChoice(tovrik::bench::BoardBaseFrom(arguments), pause);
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
  std::cerr << "usage: wan_choice first PAUSE_MS --board URL | wan_choice keys PAUSE_MS --board URL"
               " | wan_choice window --board URL\n";
  return 2;
}
