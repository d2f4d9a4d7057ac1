/*
 * Plays a user's choices in the window against local boards and checks the lists, the messages and
 * the requests that follow. A line chosen in List5 fetches a topic's list into List2, and a row
 * chosen there fetches one message into List4. The pages come from the sample board or are written
 * by the test itself, and some servers refuse or stall. The window also fetches ahead on its own,
 * so request counts are taken once that has finished and compared as differences. Boards are
 * declared before the window and so outlive it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTest>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "board/pages/sample_board.h"
#include "board/server/http_server.h"
#include "scrape/char_refs.h"
#include "tests/support/hostile_server.h"
#include "tests/support/local_server.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

using test::ClickLine;
using test::PressKey;
using test::TempFolder;
using test::TestWindow;

using test::kFetchFailed;
// The empty third line takes a place in List5 too, so "04" stands on the fourth line and names it.
const std::string kTopics = "1,ドル円,usdjpy\r\n2,ユーロ円,eurjpy\r\n\r\n04,ポンド円,gbpjpy\r\n";

// QChar and char16_t are both one UTF-16 unit, which makes the cast work. The QString copies the
// units, so it may outlive the view.
QString Q(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// A test's own board: the page for each topic's list and for each "topic/number" message,
// with the number of requests and whether the wait cursor was up while the last list was
// answered.
class CraftedBoard {
 public:
  // The handler captures this and may run as soon as the server is up. The server is therefore the
  // last member: built after everything Answer touches, and stopped before any of it is destroyed.
  CraftedBoard()
      : server_([this](httplib::Server& http) {
          http.Get("/bbs", [this](const httplib::Request& request, httplib::Response& response) {
            Answer(request, response);
          });
        }) {}

  // May be called while the server is answering, hence the lock. A key set again gets the new
  // page, so a test can let a fetch fail first and succeed later.
  void SetPage(const std::string& key, const std::string& utf8Page) {
    std::lock_guard lock(mutex_);
    pages_[key] = utf8Page;
  }
  std::string BaseUrl() const { return server_.BaseUrl(); }
  int requests() const { return requests_; }
  int listRequests() const { return listRequests_; }
  bool sawWaitCursor() const { return sawWaitCursor_; }

 private:
  // Runs on the server's threads. The key is "usdjpy" for a list and "usdjpy/856" for a message; a
  // key without a page gives a 404, which is how tests make a fetch fail.
  void Answer(const httplib::Request& request, httplib::Response& response) {
    ++requests_;
    std::string key = request.get_param_value("tid");
    // A list is asked for with mid=1 and a type. The type decides when mid is 1, because a request
    // for message number 1 has the same mid.
    if (request.get_param_value("mid") != "1" || !request.has_param("type")) {
      key += "/" + request.get_param_value("mid");
    } else {
      ++listRequests_;
      // Asked before the lock is taken: this waits for the GUI thread, and if that thread were in
      // SetPage waiting for the same lock, neither could go on until the time ran out.
      sawWaitCursor_ = WaitCursorWhileAnswering();
    }
    std::lock_guard lock(mutex_);
    const auto page = pages_.find(key);
    if (page == pages_.end()) {
      response.status = 404;
      return;
    }
    response.set_content(page->second, "text/html; charset=UTF-8");
  }

  // The cursor is the GUI thread's: it is read there, in the event loop that waits for the
  // page, while this answer waits. Past the wait (the loop is not running) nothing is seen.
  bool WaitCursorWhileAnswering() {
    // Shared with the queued call, which may run after the wait below has given up and this
    // function has returned; a promise on the stack would be gone by then.
    auto seen = std::make_shared<std::promise<bool>>();
    std::future<bool> waitCursor = seen->get_future();
    // guiThread_ lives in the thread that built the board, the test's own, so a queued call to it
    // runs in that thread's event loop.
    QMetaObject::invokeMethod(
        &guiThread_,
        [seen] {
          const QCursor* cursor = QGuiApplication::overrideCursor();
          seen->set_value(cursor != nullptr && cursor->shape() == Qt::WaitCursor);
        },
        Qt::QueuedConnection);
    // A GUI thread that does not answer within ten seconds counts as no wait cursor, so the
    // request still gets its answer.
    return waitCursor.wait_for(std::chrono::seconds(10)) == std::future_status::ready &&
           waitCursor.get();
  }

  QObject guiThread_;  // before the server, whose threads post to it
  std::mutex mutex_;
  std::map<std::string, std::string> pages_;
  // Atomic because the server's threads write these while the test reads them without the lock.
  std::atomic<int> requests_ = 0;
  std::atomic<int> listRequests_ = 0;
  std::atomic<bool> sawWaitCursor_ = false;
  test::LocalServer server_;
};

class ChoiceTest : public testing::Test {
 protected:
  // Returns once the fetching ahead is done, so requests counted from here on come from what the
  // test does next. The topics file stays in the fixture's folder for as long as the test runs.
  std::unique_ptr<TestWindow> Open(const std::string& base, const std::string& topics = kTopics,
                                   FetchLimits limits = FetchLimits{}) {
    auto window =
        test::OpenWindow(WindowSettings{base, limits, folder_.Write("ExchList.dat", topics)});
    EXPECT_TRUE(test::WaitUntilNothingAhead(*window));
    return window;
  }

  TempFolder folder_;
};

class SampleBoardTest : public ChoiceTest {
 protected:
  // Port 0 lets the system pick a free port, which the tests read back with port(), so runs side
  // by side do not collide.
  SampleBoardTest()
      : board_(SampleBoard()),
        server_(StorePages(board_, PageCharset::EucJp, SampleBoardModified()), "127.0.0.1", 0,
                kConnections) {}

  const BoardTopic& Topic(const std::string& id) const { return board_.at(id); }

  static constexpr std::size_t kConnections = 100;

  Board board_;
  BoardHttpServer server_;
};

TEST_F(SampleBoardTest, TopicListsItsNewestFortyAndARowShowsItsBody) {
  auto window = Open(test::LoopbackUrl(server_.port()));
  ClickLine(window->list("List5"), 0);

  const BoardTopic& topic = Topic("usdjpy");
  const QStringList rows = window->lines("List2");
  ASSERT_EQ(rows.size(), 40);
  for (int i = 0; i < 40; ++i) {
    // Messages are stored oldest first and rows show the newest first: row 0 is the last message,
    // row 39 the fortieth from the end.
    const BoardMessage& message = topic.messages[topic.messages.size() - 1 - i];
    // The blank after the number keeps a row for 856 from passing as message 85.
    EXPECT_TRUE(rows[i].startsWith(QString::number(message.number) + " ")) << rows[i].toStdString();
    // The list walk cuts only the first unit off the subject's fragment, so the "<" of the tag
    // that follows stays at the end of the row.
    EXPECT_TRUE(rows[i].endsWith(Q(DecodeCharRefs(message.subject)) + "<"))
        << rows[i].toStdString();
  }
  EXPECT_EQ(window->curTid(), u"usdjpy");
  EXPECT_TRUE(window->messages.isEmpty());

  ClickLine(window->list("List2"), 0);
  QStringList expected;
  for (const auto& line : topic.messages.back().bodyLines) {
    if (line.size() > 4 && line.find(u'/') == std::u16string::npos) {
      expected.append(Q(DecodeCharRefs(line)));
    }
  }
  expected.append(QStringLiteral("前のメッセージ"));  // the end marker is a line of its own
  EXPECT_EQ(window->lines("List4"), expected);
  // Choosing a message fills List4 alone: the rows, their highlight and the current topic stay.
  // Choosing another topic, further down, empties List4 and replaces the rows.
  EXPECT_EQ(window->lines("List2"), rows);
  EXPECT_EQ(window->list("List2")->currentRow(), 0);
  EXPECT_EQ(window->curTid(), u"usdjpy");

  ClickLine(window->list("List5"), 1);
  EXPECT_TRUE(window->lines("List4").isEmpty());
  ASSERT_EQ(window->lines("List2").size(), 40);
  EXPECT_TRUE(window->lines("List2")[0].startsWith(
      QString::number(Topic("eurjpy").messages.back().number) + " "));
  EXPECT_EQ(window->curTid(), u"eurjpy");
}

TEST_F(SampleBoardTest, KeyboardMovesChooseAsClicksDo) {
  auto window = Open(test::LoopbackUrl(server_.port()));
  QListWidget* topics = window->list("List5");
  topics->setFocus();
  PressKey(topics, Qt::Key_Down);
  EXPECT_EQ(topics->currentRow(), 0);
  EXPECT_EQ(window->curTid(), u"usdjpy");
  PressKey(topics, Qt::Key_Down);
  EXPECT_EQ(window->curTid(), u"eurjpy");

  QListWidget* rows = window->list("List2");
  rows->setFocus();
  PressKey(rows, Qt::Key_Down);
  EXPECT_FALSE(window->lines("List4").isEmpty());
  const QStringList first = window->lines("List4");
  PressKey(rows, Qt::Key_Down);
  EXPECT_EQ(rows->currentRow(), 1);
  EXPECT_NE(window->lines("List4"), first);
}

// The walk takes the number, the date one fragment on and the subject seven on, so five filler
// cells stand between date and subject. They hold letters because a number there would start a row
// of its own. The 99 after "前の40件" would make a third row if the walk did not stop at that marker.
TEST_F(ChoiceTest, RowsAreNumberDateAndCleanedSubject) {
  CraftedBoard board;
  board.SetPage("eurjpy",
                "<table><tr><th>日時</th></tr>"
                "<tr><td>12</td><td>12/19 10:15</td><td>a</td><td>b</td><td>c</td><td>d</td>"
                "<td>e</td><td>news&nbsp;&amp;&gt;&gt;11</td></tr>"
                "<tr><td>11</td><td>12/19 09:00</td><td>a</td><td>b</td><td>c</td><td>d</td>"
                "<td>e</td><td>件名</td></tr>"
                "<tr><td><a>前の40件</a></td><td>99</td></tr></table>");
  auto window = Open(board.BaseUrl());
  ClickLine(window->list("List5"), 1);  // not the first topic, whose list was fetched ahead
  EXPECT_EQ(window->lines("List2"),
            (QStringList{"12 12/19 10:15  >news &>>11<", "11 12/19 09:00  >件名<"}));
  // CleanTitle is rewritten for each row, so it ends up with the last one's subject, "<" included.
  EXPECT_EQ(window->cleanTitle(), u"件名<");
  // The cursor has to be up while the board answers and gone again once the list is shown.
  EXPECT_TRUE(board.sawWaitCursor());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ChoiceTest, ClickingTheChosenLineFetchesAgain) {
  CraftedBoard board;
  // The board has no pages yet, so the list fetched ahead fails as well and nothing is kept for
  // the first click. Both clicks must therefore reach the board, which makes the difference of two
  // below.
  auto window = Open(board.BaseUrl());
  const int requestsBefore = board.listRequests();
  ClickLine(window->list("List5"), 0);
  EXPECT_EQ(window->messages, QStringList{kFetchFailed});
  board.SetPage("usdjpy", "<p>日時</p><p>7</p><p>12/19</p>");
  ClickLine(window->list("List5"), 0);
  EXPECT_EQ(board.listRequests() - requestsBefore, 2);
  // The page ends two fragments after the header, so no subject is ever read and the row stops
  // after ">", without even a "<".
  EXPECT_EQ(window->lines("List2"), QStringList{"7 12/19  >"});
}

TEST_F(ChoiceTest, FirstWordsThatNameNoRowFetchNothing) {
  CraftedBoard board;
  board.SetPage("usdjpy", "<p>日時</p><p>7</p><p>12/19</p>");
  auto window =
      Open(board.BaseUrl(), "1,ドル円,usdjpy\r\n\r\nx,名前,eurjpy\r\n101,名前,gbpjpy\r\n");
  ClickLine(window->list("List5"), 0);
  ASSERT_EQ(window->lines("List2").size(), 1);
  ASSERT_TRUE(test::WaitUntilNothingAhead(*window));
  // Counts requests of both kinds, so a message fetched by mistake would show up too.
  const int requestsBefore = board.requests();
  for (int line = 1; line <= 3; ++line) {
    ClickLine(window->list("List5"), line);
    EXPECT_TRUE(window->lines("List2").isEmpty()) << line;
  }
  EXPECT_EQ(board.requests() - requestsBefore, 0);
  EXPECT_TRUE(window->messages.isEmpty());
  // A line that names no row empties List2 but leaves the current topic as it was.
  EXPECT_EQ(window->curTid(), u"usdjpy");
}

TEST_F(ChoiceTest, FirstWordIsTheRowNumberNotThePlaceInTheList) {
  CraftedBoard board;
  board.SetPage("gbpjpy", "<p>日時</p><p>3</p><p>12/19</p>");
  auto window = Open(board.BaseUrl(), "04,x,usdjpy\r\n2,y,eurjpy\r\n3,z,audjpy\r\n4,w,gbpjpy\r\n");
  ClickLine(window->list("List5"), 0);
  EXPECT_EQ(window->curTid(), u"gbpjpy");
  EXPECT_EQ(window->lines("List2"), QStringList{"3 12/19  >"});
}

TEST_F(ChoiceTest, MessageRowAsksForItsNumberInTheCurrentTopic) {
  CraftedBoard board;
  board.SetPage("usdjpy", "<p>日時</p><p>856</p><p>12/19</p>");
  // The body starts at the sixth fragment after the "投稿者" one, so the cells 1 to 5 are passed
  // over; read as body, the first of them would end the walk. "短い" has two code units and is
  // dropped. The end marker is shown before the walk stops at it, and the line after it is not
  // reached.
  board.SetPage("usdjpy/856",
                "<p>投稿者&nbsp;</p><p>1</p><p>2</p><p>3</p><p>4</p><p>5</p>"
                "<p>十一文字の本文です。。</p><p>短い</p><p>&gt;&gt;855 十六文字の本文がここに</p>"
                "<p>http://x</p><p>前のメッセージ</p><p>あとの行です。</p>");
  auto window = Open(board.BaseUrl());
  ClickLine(window->list("List5"), 0);
  ClickLine(window->list("List2"), 0);
  EXPECT_EQ(
      window->lines("List4"),
      (QStringList{"十一文字の本文です。。", ">>855 十六文字の本文がここに", "前のメッセージ"}));
  // The row's first word is the message number, and it is what the request asked for.
  EXPECT_EQ(window->selWords().Slot(1), u"856");
  EXPECT_TRUE(window->messages.isEmpty());
}

TEST_F(ChoiceTest, FailedFetchShowsOneMessageAndLeavesTheListsEmpty) {
  // One failure of each kind: an answer with an error status, a connection refused, and a
  // connection that is held without a byte sent.
  CraftedBoard missing;  // answers 404 for everything
  test::RefusingPort refusing;
  test::HostileServer silent(test::SendThenHold(""));
  const std::pair<const char*, std::string> boards[] = {
      {"404", missing.BaseUrl()}, {"refused", refusing.BaseUrl()}, {"stalled", silent.BaseUrl()}};
  // Short limits, so that the stalled case ends in a fraction of a second.
  FetchLimits limits;
  limits.connectTimeout = std::chrono::milliseconds(500);
  limits.stallTimeout = std::chrono::milliseconds(300);
  for (const auto& [what, base] : boards) {
    auto window = Open(base, kTopics, limits);
    ClickLine(window->list("List5"), 1);
    // The list fetched ahead has failed on these boards as well, yet the click's message is the
    // only one: fetching ahead fails silently.
    EXPECT_EQ(window->messages, QStringList{kFetchFailed}) << what;
    EXPECT_TRUE(window->lines("List2").isEmpty()) << what;
    EXPECT_TRUE(window->lines("List4").isEmpty()) << what;
    // The topic becomes the current one although its list could not be fetched.
    EXPECT_EQ(window->curTid(), u"eurjpy") << what;
  }
}

TEST_F(ChoiceTest, FailedMessageFetchKeepsTheRows) {
  CraftedBoard board;
  // The list has a page but "usdjpy/856" has none, so only the second click fails.
  board.SetPage("usdjpy", "<p>日時</p><p>856</p><p>12/19</p>");
  auto window = Open(board.BaseUrl());
  ClickLine(window->list("List5"), 0);
  ClickLine(window->list("List2"), 0);
  EXPECT_EQ(window->messages, QStringList{kFetchFailed});
  EXPECT_TRUE(window->lines("List4").isEmpty());
  EXPECT_EQ(window->lines("List2"), QStringList{"856 12/19  >"});
  EXPECT_EQ(window->list("List2")->currentRow(), 0);
}

// What the user does to List5 and what must follow: either a choice of `highlighted` with its one
// fetch, or no fetch and the highlight where it was.
struct SelectionCase {
  const char* name;
  bool startChosen;  // line 0 chosen first; else the focus comes in by Tab with none highlighted
  std::function<void(QListWidget*)> act;
  // The line highlighted at the end. Where nothing is fetched it must be the line highlighted at
  // the start.
  int highlighted;
  bool fetches;
};

// GoogleTest finds this by its name and argument and prints a failing case by its name instead of
// by its bytes.
void PrintTo(const SelectionCase& selectionCase, std::ostream* out) { *out << selectionCase.name; }

// In the viewport's coordinates, which is why the mouse events go to the viewport and not to the
// list.
QPoint LineCentre(QListWidget* list, int row) {
  return list->visualItemRect(list->item(row)).center();
}

void Click(QListWidget* list, int row, Qt::MouseButton button,
           Qt::KeyboardModifiers modifiers = {}) {
  QTest::mouseClick(list->viewport(), button, modifiers, LineCentre(list, row));
}

// Pressed on line 1, moved with the button held and released over line 2.
void PressAndDrag(QListWidget* list) {
  QWidget* viewport = list->viewport();
  QTest::mousePress(viewport, Qt::LeftButton, {}, LineCentre(list, 1));
  const QPoint to = LineCentre(list, 2);
  // Built by hand to carry the state of a drag: no button caused the move, but the left one is
  // held during it.
  QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
}

class SelectionTest : public ChoiceTest, public testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, EveryChangeOfTheHighlightIsAChoice) {
  const SelectionCase& c = GetParam();
  CraftedBoard board;
  const std::string topicIds[] = {"usdjpy", "eurjpy", "gbpjpy"};
  // The topic's id stands in the date's place, so the row shown, such as "7 eurjpy  >", tells
  // which topic's list was fetched.
  for (const std::string& id : topicIds) board.SetPage(id, "<p>日時</p><p>7</p><p>" + id + "</p>");
  auto window =
      Open(board.BaseUrl(), "1,ドル円,usdjpy\r\n2,ユーロ円,eurjpy\r\n3,ポンド円,gbpjpy\r\n");
  QListWidget* topics = window->list("List5");
  if (c.startChosen) {
    ClickLine(topics, 0);
  } else {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The focused widget is looked up again for each Tab, since the one before has moved it. The
    // assertion after the loop holds the tab order to List5 being the third stop.
    for (int tab = 0; tab < 3; ++tab) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), topics);
  }
  ASSERT_TRUE(test::WaitUntilNothingAhead(*window));
  const int requestsBefore = board.listRequests();
  // -1 is currentRow's value when no line is current.
  const int highlightedBefore = c.startChosen ? 0 : -1;
  // The first topic's list, fetched ahead, is kept for its first choice.
  const bool kept = !c.startChosen && c.highlighted == 0;

  c.act(topics);
  ASSERT_TRUE(test::WaitUntilIdle(*window));
  // Waited for before counting, so that a request started late by the move is not overlooked.
  ASSERT_TRUE(test::WaitUntilNothingAhead(*window));

  // Selection and current line are separate in Qt and Ctrl can part them, so both are checked: a
  // Ctrl+click that deselected the line would leave nothing selected.
  const QList<QListWidgetItem*> selected = topics->selectedItems();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(topics->row(selected[0]), c.highlighted);
  EXPECT_EQ(topics->currentRow(), c.highlighted);
  EXPECT_EQ(board.listRequests() - requestsBefore, c.fetches && !kept ? 1 : 0);
  if (c.fetches) {
    EXPECT_EQ(window->curTid(),
              std::u16string(topicIds[c.highlighted].begin(), topicIds[c.highlighted].end()));
    EXPECT_EQ(window->lines("List2"),
              QStringList{QString::fromStdString("7 " + topicIds[c.highlighted] + "  >")});
  } else {
    // Checks the case itself: a move that fetches nothing may not name a new highlight.
    EXPECT_EQ(c.highlighted, highlightedBefore);
  }
  EXPECT_TRUE(window->messages.isEmpty());
}

// Right and middle clicks and Ctrl+Space change nothing, while a Ctrl+click on the chosen line
// chooses it again. A drag chooses the line it was pressed on, not the one it was released over.
// After Tab, with no line current, Up goes to the last line and Down to the first. The names
// become parts of test names, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(
    UserMoves, SelectionTest,
    testing::Values(
        SelectionCase{"RightClickOnAnotherLine", true,
                      [](QListWidget* list) { Click(list, 1, Qt::RightButton); }, 0, false},
        SelectionCase{"MiddleClickOnAnotherLine", true,
                      [](QListWidget* list) { Click(list, 2, Qt::MiddleButton); }, 0, false},
        SelectionCase{"PressOnOneLineReleaseOnAnother", true, PressAndDrag, 1, true},
        SelectionCase{
            "CtrlClickOnTheChosenLine", true,
            [](QListWidget* list) { Click(list, 0, Qt::LeftButton, Qt::ControlModifier); }, 0,
            true},
        SelectionCase{
            "CtrlClickOnAnotherLine", true,
            [](QListWidget* list) { Click(list, 2, Qt::LeftButton, Qt::ControlModifier); }, 2,
            true},
        SelectionCase{
            "CtrlSpaceOnTheChosenLine", true,
            [](QListWidget* list) { QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier); }, 0,
            false},
        SelectionCase{"SpaceAfterTab", false,
                      [](QListWidget* list) { QTest::keyClick(list, Qt::Key_Space); }, 0, true},
        SelectionCase{"DownAfterTab", false,
                      [](QListWidget* list) { QTest::keyClick(list, Qt::Key_Down); }, 0, true},
        SelectionCase{"HomeAfterTab", false,
                      [](QListWidget* list) { QTest::keyClick(list, Qt::Key_Home); }, 0, true},
        SelectionCase{"UpAfterTab", false,
                      [](QListWidget* list) { QTest::keyClick(list, Qt::Key_Up); }, 2, true},
        SelectionCase{"EndAfterTab", false,
                      [](QListWidget* list) { QTest::keyClick(list, Qt::Key_End); }, 2, true}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrik
