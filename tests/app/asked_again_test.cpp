// F5 asks the board for the chosen topic's list only if it changed since the answer shown, by
// the validators that answer carried: a 304 leaves the lists as they are, a changed page
// replaces them. A 304 to a request not asked so is a bad answer, with the box.

#include <gtest/gtest.h>

#include <QTest>
#include <chrono>

#include "tests/support/board_process.h"
#include "tests/support/growing_board.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

using test::ClickLine;
using test::GrowingBoard;
using test::Rows;
using Validation = GrowingBoard::Validation;

// No refresh of its own meanwhile: what the board sees is F5's.
constexpr std::chrono::hours kNoRefresh{1};

class AskedAgainBoard : public testing::Test {
 protected:
  std::unique_ptr<test::TestWindow> Open() {
    auto window = test::OpenWindow(
        WindowSettings{board_.BaseUrl(), FetchLimits{},
                       folder_.Write("ExchList.dat", "1,ドル円,usdjpy\r\n"), kNoRefresh});
    // F5 reaches the window it is pressed in only when that window is the active one.
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return window;
  }

  GrowingBoard board_{{{"usdjpy", 60}}};
  test::TempFolder folder_;
};

class AskedAgainTest : public AskedAgainBoard, public testing::WithParamInterface<Validation> {};
using NotAskedTest = AskedAgainBoard;

TEST_P(AskedAgainTest, F5GetsA304ForAnUnchangedListAndTheListsStay) {
  board_.Validate(GetParam());
  auto window = Open();
  ClickLine(window->list("List5"), 0);
  QListWidget* rows = window->list("List2");
  ClickLine(rows, 2);
  const QStringList body = window->lines("List4");
  ASSERT_FALSE(body.isEmpty());

  QTest::keyClick(rows, Qt::Key_F5);
  ASSERT_TRUE(test::WaitUntilIdle(*window));
  const auto unchanged = board_.newestAsked();
  ASSERT_EQ(unchanged.size(), 2u);
  EXPECT_TRUE(unchanged[0].ifNoneMatch.empty() && unchanged[0].ifModifiedSince.empty());
  // If-None-Match where there is a tag, else If-Modified-Since; never both.
  EXPECT_EQ(unchanged[1].ifNoneMatch.empty(), GetParam() != Validation::ETag);
  EXPECT_EQ(unchanged[1].ifModifiedSince.empty(), GetParam() != Validation::LastModified);
  EXPECT_EQ(unchanged[1].status, 304);
  EXPECT_EQ(window->lines("List2"), Rows(60, 21));
  EXPECT_EQ(rows->currentRow(), 2);
  EXPECT_EQ(window->lines("List4"), body);
  EXPECT_TRUE(window->messages.isEmpty()) << window->details.join("\n").toStdString();

  board_.Post("usdjpy", 3);
  QTest::keyClick(rows, Qt::Key_F5);
  ASSERT_TRUE(test::WaitUntilIdle(*window));
  const auto changed = board_.newestAsked();
  ASSERT_EQ(changed.size(), 3u);
  EXPECT_EQ(changed[2].status, 200);
  EXPECT_EQ(window->lines("List2"), Rows(63, 24));
  EXPECT_TRUE(window->lines("List4").isEmpty());
  EXPECT_TRUE(window->messages.isEmpty());

  // The changed page's own validators are the ones handed back next.
  QTest::keyClick(rows, Qt::Key_F5);
  ASSERT_TRUE(test::WaitUntilIdle(*window));
  EXPECT_EQ(board_.newestAsked().back().status, 304);
  EXPECT_EQ(window->lines("List2"), Rows(63, 24));
}

INSTANTIATE_TEST_SUITE_P(Validators, AskedAgainTest,
                         testing::Values(Validation::ETag, Validation::LastModified),
                         [](const testing::TestParamInfo<Validation>& info) {
                           return info.param == Validation::ETag ? "ETag" : "LastModified";
                         });

TEST_F(NotAskedTest, A304NobodyAskedForGivesTheBox) {
  board_.Validate(Validation::NotModifiedToAll);
  auto window = Open();
  ClickLine(window->list("List5"), 0);
  ASSERT_EQ(window->messages, QStringList{test::kFetchFailed});
  EXPECT_TRUE(window->details[0].contains(QStringLiteral("HTTP ステータス 304")))
      << window->details[0].toStdString();
  EXPECT_TRUE(window->lines("List2").isEmpty());
}

// Against tovrik-board itself, whose answers carry their ETag: F5 leaves the message shown in
// List4, which only a 304 does; a changed page would have emptied it.
TEST(AskedAgainOfTheBoard, F5OnAnUnchangedTopicKeepsTheMessageShown) {
  const test::ListeningBoard board;
  const test::TempFolder folder;
  auto window = test::OpenWindow(WindowSettings{board.BaseUrl(), FetchLimits{},
                                                folder.Write("ExchList.dat", "1,ドル円,usdjpy\r\n"),
                                                kNoRefresh});
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ClickLine(window->list("List5"), 0);
  const QStringList rows = window->lines("List2");
  ClickLine(window->list("List2"), 1);
  const QStringList body = window->lines("List4");
  ASSERT_FALSE(body.isEmpty());
  QTest::keyClick(window->list("List2"), Qt::Key_F5);
  ASSERT_TRUE(test::WaitUntilIdle(*window));
  EXPECT_EQ(window->lines("List2"), rows);
  EXPECT_EQ(window->lines("List4"), body);
  EXPECT_TRUE(window->messages.isEmpty()) << window->details.join("\n").toStdString();
}

}  // namespace
}  // namespace tovrik
