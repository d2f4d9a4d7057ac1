// The marks as the window notes and reads them, across runs, and the store's bounds.

#include "pages/read_marks.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_folder.h"

namespace tovrik {
namespace {

using Numbers = std::set<std::int64_t>;

constexpr std::string_view kBoard = "http://127.0.0.1:8061";
constexpr std::string_view kOtherBoard = "https://board.example";

class ReadMarksTest : public testing::Test {
 protected:
  std::unique_ptr<ReadMarks> Open() {
    ReadMarksOpening opening = ReadMarks::Open(file_);
    EXPECT_EQ(opening.problem, "");
    EXPECT_TRUE(opening.marks);
    return std::move(opening.marks);
  }

  test::TempFolder folder_;
  // Folders that are not there yet, as on a first run.
  std::filesystem::path file_ = folder_.path() / "state" / "tovrik" / "read-marks.sqlite";
};

TEST_F(ReadMarksTest, MarksOutlastTheStoreAndStayApartByBoardAndTopic) {
  {
    auto marks = Open();
    marks->NoteShown(kBoard, u"usdjpy", 120);
    marks->NoteOpened(kBoard, u"usdjpy", 118);
    marks->NoteOpened(kBoard, u"usdjpy", 7);
    marks->NoteOpened(kBoard, u"usdjpy", 118);
    marks->NoteShown(kOtherBoard, u"usdjpy", 40);
    marks->NoteOpened(kBoard, u"ユーロ円", 3);
    marks->NoteShown(kBoard, u"eurjpy", 9);
    EXPECT_EQ(marks->TakeProblem(), "");
  }
  EXPECT_EQ(std::filesystem::status(file_.parent_path()).permissions(),
            std::filesystem::perms::owner_all);
  auto marks = Open();
  EXPECT_EQ(marks->NewestShown(kBoard, u"usdjpy"), 120);
  EXPECT_EQ(marks->Opened(kBoard, u"usdjpy"), (Numbers{7, 118}));
  EXPECT_EQ(marks->NewestShown(kOtherBoard, u"usdjpy"), 40);
  EXPECT_EQ(marks->Opened(kOtherBoard, u"usdjpy"), Numbers{});
  // Opened but never shown: no newest yet.
  EXPECT_EQ(marks->NewestShown(kBoard, u"ユーロ円"), std::nullopt);
  EXPECT_EQ(marks->Opened(kBoard, u"ユーロ円"), Numbers{3});
  EXPECT_EQ(marks->Opened(kBoard, u"eurjpy"), Numbers{});
  EXPECT_EQ(marks->NewestShown(kBoard, u"nosuch"), std::nullopt);
}

// An older page shown after a newer one (another window behind) does not take it back.
TEST_F(ReadMarksTest, TheNewestShownOnlyRises) {
  auto marks = Open();
  marks->NoteShown(kBoard, u"usdjpy", 120);
  marks->NoteShown(kBoard, u"usdjpy", 80);
  EXPECT_EQ(marks->NewestShown(kBoard, u"usdjpy"), 120);
  marks->NoteShown(kBoard, u"usdjpy", 121);
  EXPECT_EQ(marks->NewestShown(kBoard, u"usdjpy"), 121);
}

TEST_F(ReadMarksTest, TheLeastRecentlyNotedTopicGoesFirst) {
  auto marks = Open();
  for (int topic = 0; topic < kMostTopics; ++topic) {
    const std::string name = "t" + std::to_string(topic);
    marks->NoteShown(kBoard, std::u16string(name.begin(), name.end()), topic);
  }
  marks->NoteOpened(kBoard, u"t0", 1);  // noted again: now the most recent
  marks->NoteShown(kBoard, u"one more", 1);
  ASSERT_EQ(marks->TakeProblem(), "");
  EXPECT_EQ(marks->NewestShown(kBoard, u"t0"), 0);
  EXPECT_EQ(marks->Opened(kBoard, u"t0"), Numbers{1});
  EXPECT_EQ(marks->NewestShown(kBoard, u"t1"), std::nullopt);
  EXPECT_EQ(marks->NewestShown(kBoard, u"t2"), 2);
  EXPECT_EQ(marks->NewestShown(kBoard, u"one more"), 1);
}

TEST_F(ReadMarksTest, ATopicKeepsItsHighestOpenedNumbers) {
  auto marks = Open();
  // Out of order, as a reader opens them; two past the bound.
  for (int number = kMostOpenedPerTopic + 2; number >= 1; --number) {
    marks->NoteOpened(kBoard, u"usdjpy", number);
  }
  marks->NoteOpened(kBoard, u"eurjpy", 1);
  const Numbers opened = marks->Opened(kBoard, u"usdjpy");
  ASSERT_EQ(opened.size(), static_cast<size_t>(kMostOpenedPerTopic));
  EXPECT_EQ(*opened.begin(), 3);
  EXPECT_EQ(*opened.rbegin(), kMostOpenedPerTopic + 2);
  EXPECT_EQ(marks->Opened(kBoard, u"eurjpy"), Numbers{1});
}

}  // namespace
}  // namespace tovrik
