// Where the topic file is found: the working folder, then the user's configuration folder, then
// the system's, with the folders taken from the environment as the user has set it.

#include "app/topic_file_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/test_window.h"

namespace tovrik {
namespace {

// Sets a variable for the fixture's life and puts back what was there.
class ScopedVariable {
 public:
  // The old value is copied into a string before setenv runs, because the pointer getenv returns
  // may no longer be valid once the variable changes.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    // An unset variable and one set to an empty string are put back differently: old_ holds no
    // value only when getenv returned null, and then the variable is removed again.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object, as a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

class TopicFileSearchTest : public testing::Test {
 protected:
  TopicFileSearchTest()
      : work_(root_.path() / "work"),
        user_(root_.path() / "user"),
        system_(root_.path() / "system"),
        system2_(root_.path() / "system2"),
        home_("XDG_CONFIG_HOME", user_.string()),
        dirs_("XDG_CONFIG_DIRS", system_.string() + ":" + system2_.string()),
        oldWork_(std::filesystem::current_path()) {
    std::filesystem::create_directories(work_);
    std::filesystem::current_path(work_);
  }
  // This body runs before any member is destroyed, so the process has left work_ while root_ still
  // exists.
  ~TopicFileSearchTest() override { std::filesystem::current_path(oldWork_); }

  // The working folder holds the file directly, the other folders hold it under tovrik. The
  // unnamed stream closes at the end of its statement, so the line is written out when the path is
  // returned.
  std::filesystem::path Put(const std::filesystem::path& folder) {
    const auto path = folder == work_ ? folder / "ExchList.dat" : folder / "tovrik/ExchList.dat";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "1,ドル円,usdjpy\r\n";
    return path;
  }

  // Members are initialised in this order: the folders are built from root_, and the variables
  // from the folders, so root_ must stay first.
  test::TempFolder root_;
  std::filesystem::path work_, user_, system_, system2_;
  ScopedVariable home_, dirs_;
  std::filesystem::path oldWork_;
};

TEST_F(TopicFileSearchTest, PlacesComeFromTheWorkingFolderAndTheEnvironmentInOrder) {
  EXPECT_EQ(TopicFilePlaces(),
            (std::vector<std::filesystem::path>{
                work_ / "ExchList.dat", user_ / "tovrik/ExchList.dat",
                system_ / "tovrik/ExchList.dat", system2_ / "tovrik/ExchList.dat"}));
  // Read afresh on each call: a changed variable counts at once.
  const ScopedVariable otherHome("XDG_CONFIG_HOME", (root_.path() / "other").string());
  EXPECT_EQ(TopicFilePlaces()[1], root_.path() / "other/tovrik/ExchList.dat");
}

// The files are added from the last place to the first and none is removed, so each step shows an
// earlier place winning over all the later ones already filled.
TEST_F(TopicFileSearchTest, TheFirstPlaceThatHasOneWins) {
  Put(system2_);
  EXPECT_EQ(FindTopicFile(TopicFilePlaces()), system2_ / "tovrik/ExchList.dat");
  Put(system_);
  EXPECT_EQ(FindTopicFile(TopicFilePlaces()), system_ / "tovrik/ExchList.dat");
  Put(user_);
  EXPECT_EQ(FindTopicFile(TopicFilePlaces()), user_ / "tovrik/ExchList.dat");
  Put(work_);
  EXPECT_EQ(FindTopicFile(TopicFilePlaces()), work_ / "ExchList.dat");
}

// A folder bears the file's name in the first place, and the search must stop there instead of
// passing on to the readable file in user_.
TEST_F(TopicFileSearchTest, WhateverHasTheNameIsFoundToBeRefusedWhenRead) {
  Put(user_);
  std::filesystem::create_directory(work_ / "ExchList.dat");
  EXPECT_EQ(FindTopicFile(TopicFilePlaces()), work_ / "ExchList.dat");
}

TEST_F(TopicFileSearchTest, NonePlaceHasOneAndTheMessageNamesEachPlace) {
  EXPECT_EQ(FindTopicFile(TopicFilePlaces()), std::nullopt);
  EXPECT_EQ(
      NoTopicFileMessage(TopicFilePlaces()),
      QStringLiteral(
          "ExchList.dat を開けませんでした: ファイルがありません。\n次の場所を探しました:\n") +
          QString::fromStdString((work_ / "ExchList.dat").string() + "\n" +
                                 (user_ / "tovrik/ExchList.dat").string() + "\n" +
                                 (system_ / "tovrik/ExchList.dat").string() + "\n" +
                                 (system2_ / "tovrik/ExchList.dat").string()));
}

}  // namespace
}  // namespace tovrik
