// Reading topic files: their fields, their faults, a folder of them, and the built-in sample.

#include "board/pages/topic_file.h"

#include <gtest/gtest.h>

#include "board/pages/sample_board.h"
#include "tests/support/temp_folder.h"

namespace tovrik {
namespace {

// One text with the variations a reader must accept: a byte order mark, lines ending in "\r\n" and
// in "\n", blank lines before and inside messages, and a subject that contains the field separator
// itself.
constexpr std::string_view kTopicText =
    "\xEF\xBB\xBF"
    "ドル円\r\n"
    "\r\n"
    "#1 | 2026/12/18 22:30 | 円キャリー太郎 | 3 | 雇用統計 | 結果待ち\r\n"
    "152円台で様子見。\r\n"
    "\r\n"
    "&gt;&gt;1 です\n"
    "#2 | 2026/12/19 09:05 | 押し目子 | 0 | おはようございます\n"
    "東京時間は静か\n";

TEST(ParseTopicFile, ReadsTheNameAndEveryMessage) {
  const BoardTopic topic = ParseTopicFile("usdjpy.txt", kTopicText);
  EXPECT_EQ(topic.id, "usdjpy");
  EXPECT_EQ(topic.name, u"ドル円");
  ASSERT_EQ(topic.messages.size(), 2u);
  const BoardMessage& first = topic.messages[0];
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.postedAt.year, 2026);
  EXPECT_EQ(first.postedAt.month, 12);
  EXPECT_EQ(first.postedAt.day, 18);
  EXPECT_EQ(first.postedAt.hour, 22);
  EXPECT_EQ(first.postedAt.minute, 30);
  EXPECT_EQ(first.poster, u"円キャリー太郎");
  EXPECT_EQ(first.likes, 3);
  // The subject is whatever follows the fourth " | " of the head line, so a separator inside it is
  // kept as text.
  EXPECT_EQ(first.subject, u"雇用統計 | 結果待ち");
  // The blank line between the two leaves no entry, and the entities stay as they are written in
  // the file.
  EXPECT_EQ(first.bodyLines,
            (std::vector<std::u16string>{u"152円台で様子見。", u"&gt;&gt;1 です"}));
  EXPECT_EQ(topic.messages[1].bodyLines, std::vector<std::u16string>{u"東京時間は静か"});
}

TEST(ParseTopicFile, NamesTheFileAndLineOfAFault) {
  const std::string head = "ドル円\n\n#1 | 2026/12/18 22:30 | 太郎 | 3 | 件名\n本文です\n";
  struct Case {
    std::string fileName;
    std::string text;
    std::string where;
  };
  const Case cases[] = {
      {"usdjpy.txt", "", "usdjpy.txt:0:"},
      {"usdjpy.txt", "\n\n", "usdjpy.txt:2:"},
      {"usdjpy.txt", "#1 | 2026/12/18 22:30 | 太郎 | 3 | 件名\n", "usdjpy.txt:1:"},
      {"usdjpy.txt", "ドル円\n本文が先\n", "usdjpy.txt:2:"},
      {"usdjpy.txt", head + "#2 | 2026/12/18 22:31 | 太郎 | 3\n", "usdjpy.txt:5:"},
      {"usdjpy.txt", head + "#3 | 2026/12/18 22:31 | 太郎 | 3 | 件名\n", "usdjpy.txt:5:"},
      {"usdjpy.txt", head + "#2 | 2026/02/30 22:31 | 太郎 | 3 | 件名\n", "usdjpy.txt:5:"},
      {"usdjpy.txt", head + "#2 | 2026/12/18 24:00 | 太郎 | 3 | 件名\n", "usdjpy.txt:5:"},
      {"usdjpy.txt", head + "#2 | 2026-12-18 22:31 | 太郎 | 3 | 件名\n", "usdjpy.txt:5:"},
      {"usdjpy.txt", head + "#2 | 2026/12/18 22:31 | 太郎 | -3 | 件名\n", "usdjpy.txt:5:"},
      {"usdjpy.txt", head + "本文\xFF\xFE\n", "usdjpy.txt:5:"},
      {"usdjpy.txt", head + "#2 | 2026/12/18 22:31 | 1234 | 3 | 件名\n", "usdjpy.txt: topic"},
      {"usd jpy.txt", head, "usd jpy.txt:0:"},
      {"usdjpy.dat", head, "usdjpy.dat:0:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseTopicFile(c.fileName, c.text);
      ADD_FAILURE() << "no BoardDataError";
    } catch (const BoardDataError& error) {
      // Compares the place alone, so the wording after it may change without touching these cases.
      EXPECT_TRUE(std::string_view(error.what()).starts_with(c.where)) << error.what();
    }
  }
}

TEST(ParseTopicFile, RefusesEachLimitNamingTheMessageAndTheLimit) {
  const std::string head = "ドル円\n#1 | 2026/12/18 22:30 | 太郎 | 3 | 件名\n本文です\n";
  std::string manyMessages = "ドル円\n";
  for (std::size_t number = 1; number <= kMaxMessages + 1; ++number) {
    manyMessages += "#" + std::to_string(number) + " | 2026/12/18 22:30 | 太郎 | 3 | 件名\n本文\n";
  }
  // An empty second string means that the text must parse, as a line of exactly 4096 bytes does.
  // The long head line is 4133 bytes because "#2 | 2026/12/18 22:31 | 太郎 | 3 | " takes 37 bytes in
  // UTF-8 before the 4096 letters. A long body line is blamed on the message it belongs to, a long
  // name line on no message.
  const std::pair<std::string, std::string> cases[] = {
      {head + std::string(kMaxLineBytes, 'a') + "\n", ""},
      {head + std::string(kMaxLineBytes + 1, 'a') + "\n",
       "usdjpy.txt:4: message 1: a line of 4097 bytes is over the limit of 4096"},
      {head + "#2 | 2026/12/18 22:31 | 太郎 | 3 | " + std::string(kMaxLineBytes, 'a') + "\n",
       "usdjpy.txt:4: message 2: a line of 4133 bytes is over the limit of 4096"},
      {std::string(kMaxLineBytes + 1, 'a') + "\n",
       "usdjpy.txt:1: a line of 4097 bytes is over the limit of 4096"},
      {manyMessages, "usdjpy.txt:20002: message 10001 is over the limit of 10000 messages a topic"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(error);
    try {
      ParseTopicFile("usdjpy.txt", text);
      // Reached only when nothing was thrown, so it fails for a case that expects an error.
      EXPECT_EQ(error, "");
    } catch (const BoardDataError& fault) {
      EXPECT_EQ(fault.what(), error);
    }
  }
}

TEST(ReadTopicFile, ReadsAFileUpToTheLimitAndRefusesOneOver) {
  const test::TempFolder folder;
  const std::string whole(kMaxTopicFileBytes, 'a');
  // Text that is no topic still comes back whole, so reading applies the size limit without
  // parsing. Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes.
  EXPECT_TRUE(ReadTopicFile(folder.Write("usdjpy.txt", whole)) == whole);
  try {
    ReadTopicFile(folder.Write("usdjpy.txt", whole + "a"));
    ADD_FAILURE() << "no BoardDataError";
  } catch (const BoardDataError& error) {
    EXPECT_STREQ(error.what(), "usdjpy.txt: over the limit of 4194304 bytes a topic file");
  }
}

class TopicFolder : public testing::Test {
 protected:
  void Write(const std::string& name, std::string_view text) const { folder_.Write(name, text); }

  test::TempFolder folder_;
};

TEST_F(TopicFolder, LoadsEveryTopicFileAndNothingElse) {
  Write("usdjpy.txt", kTopicText);
  Write("eurjpy.txt", "ユーロ円\n#1 | 2026/12/19 09:00 | 欧州組 | 1 | 件名\n本文です\n");
  Write("notes.md", "not a topic");
  // A folder whose name ends in .txt: the name alone does not make it a topic file.
  std::filesystem::create_directory(folder_.path() / "old.txt");
  const Board board = LoadBoard(folder_.path());
  ASSERT_EQ(board.size(), 2u);
  EXPECT_EQ(board.at("usdjpy").messages.size(), 2u);
  EXPECT_EQ(board.at("eurjpy").name, u"ユーロ円");
}

// Neither case may give an empty board, which a caller could take for a folder that was read.
TEST_F(TopicFolder, AFolderWithoutTopicsOrAMissingOneIsAnError) {
  EXPECT_THROW(LoadBoard(folder_.path()), BoardDataError);
  EXPECT_THROW(LoadBoard(folder_.path() / "missing"), BoardDataError);
}

TEST(SampleBoard, HoldsTheFourTopicsInLate2026) {
  const Board board = SampleBoard();
  const std::pair<std::string, std::u16string> topics[] = {{"usdjpy", u"ドル円"},
                                                           {"eurjpy", u"ユーロ円"},
                                                           {"gbpjpy", u"ポンド円"},
                                                           {"audjpy", u"豪ドル円"}};
  // With the count equal, finding the four ids below also proves that there is no fifth topic.
  ASSERT_EQ(board.size(), std::size(topics));
  for (const auto& [id, name] : topics) {
    SCOPED_TRACE(id);
    const BoardTopic& topic = board.at(id);
    EXPECT_EQ(topic.name, name);
    EXPECT_GE(topic.messages.size(), 60u);
    int64_t previous = 0;
    for (const BoardMessage& message : topic.messages) {
      const PostedAt& at = message.postedAt;
      // Not a true count of minutes, as months are taken as 31 days, but it keeps the order of any
      // two valid times. 2026/12/18 22:30 gives 24324 months, 754062 days, 18097510 hours and
      // 1085850630 minutes.
      const int64_t minutes =
          (((int64_t{at.year} * 12 + at.month) * 31 + at.day) * 24 + at.hour) * 60 + at.minute;
      // Two messages of the same minute are in order; only an earlier one fails.
      EXPECT_GE(minutes, previous)
          << "message " << message.number << " is older than the one before";
      previous = minutes;
      EXPECT_EQ(at.year, 2026);
      EXPECT_GE(at.month, 10);
      EXPECT_GE(message.bodyLines.size(), 1u);
      EXPECT_LE(message.bodyLines.size(), 8u);
    }
  }
}

TEST(SampleBoard, IsTheDataFolderOfTheSourceTree) {
  // Ties the two copies of the sample together: a change to the data files or to SampleBoard()
  // alone fails here.
  EXPECT_TRUE(LoadBoard(TOVRIK_BOARD_DATA_DIR) == SampleBoard());
}

}  // namespace
}  // namespace tovrik
