// The server's command line.

#include "board/command_line.h"

#include <gtest/gtest.h>

namespace tovrik {
namespace {

// With no arguments both folders stay unset, which is distinct from an empty path.
TEST(ParseCommandLine, DefaultsToEucJpOnPort8061WithTheSampleBoard) {
  const BoardOptions options = ParseCommandLine({});
  EXPECT_EQ(options.charset, PageCharset::EucJp);
  EXPECT_EQ(options.port, 8061);
  EXPECT_FALSE(options.dataFolder);
  EXPECT_FALSE(options.exportFolder);
  EXPECT_FALSE(options.help);
}

TEST(ParseCommandLine, ReadsEveryOption) {
  const BoardOptions options =
      ParseCommandLine({"--port", "9000", "--data", "/tmp/board", "--charset", "shift_jis"});
  EXPECT_EQ(options.charset, PageCharset::ShiftJis);
  EXPECT_EQ(options.port, 9000);
  EXPECT_EQ(options.dataFolder, std::filesystem::path("/tmp/board"));
  EXPECT_EQ(ParseCommandLine({"--charset", "utf-8"}).charset, PageCharset::Utf8);
  EXPECT_EQ(ParseCommandLine({"--charset", "euc-jp"}).charset, PageCharset::EucJp);
  EXPECT_TRUE(ParseCommandLine({"--help"}).help);
  EXPECT_EQ(ParseCommandLine({"--export", "/tmp/out"}).exportFolder,
            std::filesystem::path("/tmp/out"));
}

TEST(ParseCommandLine, RefusesWhatItDoesNotKnow) {
  // The ports 0 and 65536 lie just outside the accepted range, and "80x" shows that digits
  // followed by other text are refused whole. A value joined with "=" or an option left without
  // its value is an error too.
  const std::vector<std::vector<std::string_view>> cases = {
      {"--port"},           {"--port", "0"},
      {"--port", "65536"},  {"--port", "80x"},
      {"--port", "-1"},     {"--charset", "latin1"},
      {"--charset", "EUC"}, {"--data"},
      {"--verbose"},        {"8061"},
      {"--port=8061"},      {"--export"},
  };
  for (const auto& arguments : cases) {
    // Naming the case by its first argument needs every list to hold at least one.
    EXPECT_THROW(ParseCommandLine(arguments), UsageError) << arguments[0];
  }
}

}  // namespace
}  // namespace tovrik
