// The window's pages without a window: BoardPages on a session driven by poll, against a board
// that counts and holds its answers. Who waits for a page on its way is what decides whether it
// is kept, fetched again, dropped with its connection, and whether the wait is shown.

#include "pages/board_pages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "net/board_address.h"
#include "tests/support/counting_board.h"
#include "tests/support/polled_loop.h"

namespace tovrik {
namespace {

using Chooser = BoardPages::Chooser;
using Kind = BoardPages::Kind;

class BoardPagesTest : public testing::Test {
 protected:
  BoardPagesTest() {
    for (int number = 1; number <= 3; ++number) {
      board_.SetPage("usdjpy/" + std::to_string(number), test::MessagePage(number));
    }
  }

  std::string Url(int number) const {
    return MessageUrl(board_.BaseUrl(), u"usdjpy", std::u16string(1, char16_t(u'0' + number)));
  }

  // The walk of a choice: the page's text as it arrived.
  PageWalk Walk() {
    return [this](const std::u16string& page) { walked_.push_back(page); };
  }

  bool RunUntilArrived(std::size_t count) {
    return loop_.RunUntil([this, count] { return arrived_.size() >= count; });
  }

  test::CountingBoard board_;
  test::PolledLoop loop_;
  std::vector<FetchedPage> arrived_;
  std::vector<std::u16string> walked_;
  std::vector<bool> busy_;  // each time the wait was told
  BoardPages pages_{loop_.session(), FetchLimits{},
                    [this](FetchedPage page) { arrived_.push_back(std::move(page)); },
                    [this](bool waiting) { busy_.push_back(waiting); },
                    [](std::chrono::milliseconds) {}};
};

TEST_F(BoardPagesTest, AChoiceWaitsForThePageOnItsWayAheadAndAMessageStaysKept) {
  board_.Hold("usdjpy/1");
  pages_.FetchAhead({{Url(1), Kind::Message}});
  ASSERT_TRUE(loop_.RunUntil([this] { return board_.waiting("usdjpy/1") == 1; }));
  EXPECT_TRUE(pages_.fetchingAhead());
  EXPECT_TRUE(busy_.empty()) << "a page nobody waits for showed the wait";

  pages_.Choose(Chooser::Line, Url(1), Kind::Message, Walk());
  EXPECT_TRUE(pages_.waiting(Chooser::Line));
  EXPECT_FALSE(pages_.fetchingAhead());
  EXPECT_EQ(busy_, std::vector<bool>{true});
  board_.Release();
  ASSERT_TRUE(RunUntilArrived(1));
  EXPECT_EQ(std::get<HttpResponse>(arrived_[0].outcome).status, 200);
  EXPECT_FALSE(pages_.choosing());
  EXPECT_EQ(busy_, (std::vector<bool>{true, false}));

  pages_.Choose(Chooser::Line, Url(1), Kind::Message, Walk());
  ASSERT_EQ(arrived_.size(), 2u) << "a kept page did not arrive within its choice";
  EXPECT_EQ(board_.requests("usdjpy/1"), 1);
  EXPECT_EQ(busy_.size(), 2u);

  pages_.Forget(Url(1));
  pages_.Choose(Chooser::Line, Url(1), Kind::Message, Walk());
  ASSERT_TRUE(RunUntilArrived(3));
  EXPECT_EQ(board_.requests("usdjpy/1"), 2) << "a forgotten page was not asked anew";
}

// Fetched by its choice, the page goes with its connection; fetched ahead, it goes on and is
// kept for the next choice of it.
TEST_F(BoardPagesTest, AnAbandonedChoiceDropsItsOwnFetchButNotOneStartedAhead) {
  board_.Hold("usdjpy/1");
  board_.Hold("usdjpy/2");
  pages_.Choose(Chooser::Line, Url(1), Kind::Message, Walk());
  pages_.FetchAhead({{Url(2), Kind::Message}});
  pages_.Choose(Chooser::OlderRows, Url(2), Kind::Message, Walk());
  ASSERT_TRUE(loop_.RunUntil([this] { return board_.waiting("usdjpy/2") == 1; }));

  pages_.Abandon(Chooser::Line);
  EXPECT_TRUE(pages_.choosing()) << "the other chooser's page stopped being waited for";
  pages_.Abandon(Chooser::OlderRows);
  EXPECT_FALSE(pages_.choosing());
  EXPECT_EQ(busy_, (std::vector<bool>{true, false}));
  EXPECT_TRUE(pages_.fetchingAhead());
  board_.Release();
  ASSERT_TRUE(loop_.RunUntil([this] { return !pages_.fetchingAhead(); }));
  EXPECT_TRUE(arrived_.empty()) << "an abandoned page arrived";

  pages_.Choose(Chooser::Line, Url(2), Kind::Message, Walk());
  EXPECT_EQ(arrived_.size(), 1u);
  EXPECT_EQ(board_.requests("usdjpy/2"), 1);
}

TEST_F(BoardPagesTest, AFailedFetchAheadIsFetchedAgainForTheChoiceThatWaitsForIt) {
  board_.AnswerStatus("usdjpy/3", 503, 1);
  board_.Hold("usdjpy/3");
  pages_.FetchAhead({{Url(3), Kind::Message}});
  pages_.Choose(Chooser::Line, Url(3), Kind::Message, Walk());
  ASSERT_TRUE(loop_.RunUntil([this] { return board_.waiting("usdjpy/3") == 1; }));
  board_.Release();
  ASSERT_TRUE(RunUntilArrived(1));
  EXPECT_EQ(std::get<HttpResponse>(arrived_[0].outcome).status, 200);
  EXPECT_EQ(board_.requests("usdjpy/3"), 2);
  EXPECT_EQ(busy_, (std::vector<bool>{true, false}));
}

// An address libcurl refuses never starts: the choice hears why within its own call.
TEST_F(BoardPagesTest, AFetchThatCannotStartEndsWithinItsChoice) {
  pages_.Choose(Chooser::Line, "nowhere", Kind::Message, Walk());
  ASSERT_EQ(arrived_.size(), 1u);
  const auto* error = std::get_if<TransferError>(&arrived_[0].outcome);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind(), TransferError::Kind::BadAddress);
  EXPECT_FALSE(pages_.choosing());
  EXPECT_TRUE(busy_.empty());
}

}  // namespace
}  // namespace tovrik
