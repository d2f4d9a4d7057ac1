/*
 * Checks the path ReadMarksFile() gives for different values of XDG_STATE_HOME. Each case changes
 * the variable in this process and compares the path, and the fixture then restores the value it
 * saved on construction.
 */
#include "app/read_marks_file.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <optional>

namespace tovrik {
namespace {

struct StateCase {
  const char* name;
  std::optional<QByteArray> variable;  // empty: unset
  std::filesystem::path expected;      // relative: under the home folder
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name as the parameter.
void PrintTo(const StateCase& state, std::ostream* out) { *out << state.name; }

class ReadMarksFileTest : public testing::TestWithParam<StateCase> {
 protected:
  void TearDown() override {
    // Null means the variable was unset; one set to nothing comes back empty but not null, and is
    // set again.
    if (saved_.isNull()) {
      qunsetenv("XDG_STATE_HOME");
    } else {
      qputenv("XDG_STATE_HOME", saved_);
    }
  }

 private:
  QByteArray saved_ = qgetenv("XDG_STATE_HOME");
};

TEST_P(ReadMarksFileTest, IsInTheUsersStateFolder) {
  if (GetParam().variable) {
    qputenv("XDG_STATE_HOME", *GetParam().variable);
  } else {
    qunsetenv("XDG_STATE_HOME");
  }
  std::filesystem::path expected = GetParam().expected;
  // So kUnderHome is joined to the home folder, while the "Set" case's absolute path is compared
  // as it stands.
  if (expected.is_relative()) expected = QDir::homePath().toStdString() / expected;
  EXPECT_EQ(ReadMarksFile(), expected);
}

const std::filesystem::path kUnderHome = ".local/state/tovrik/read-marks.sqlite";

INSTANTIATE_TEST_SUITE_P(
    Variables, ReadMarksFileTest,
    testing::Values(
        StateCase{"Set", "/var/tmp/state", "/var/tmp/state/tovrik/read-marks.sqlite"},
        StateCase{"Unset", std::nullopt, kUnderHome}, StateCase{"Empty", "", kUnderHome},
        // Relative to whatever folder the viewer was started in: the rules say to ignore it.
        StateCase{"Relative", "state", kUnderHome}),
    [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrik
