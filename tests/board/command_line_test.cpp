// The server's command line.

#include "board/server/command_line.h"

#include <gtest/gtest.h>

namespace tovrik {
namespace {

// Passes argument lists, without a program name, straight to ParseCommandLine and checks the
// options it returns or the UsageError it throws. The folders are only compared as paths. The
// proxy tests also fix how the upstream URL and the port depend on each other.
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

TEST(ParseCommandLine, ReadsTheProxyConfigurationAndItsBoard) {
  const BoardOptions defaults = ParseCommandLine({"--proxy-config", "/tmp/proxy"});
  EXPECT_EQ(defaults.proxyFolder, std::filesystem::path("/tmp/proxy"));
  EXPECT_EQ(defaults.upstream.host, "127.0.0.1");
  EXPECT_EQ(defaults.upstream.port, 8062);
  // A URL without a port means 80, a single trailing slash is accepted, and an IPv6 host keeps its
  // brackets.
  const std::pair<std::string_view, std::pair<std::string, int>> upstreams[] = {
      {"http://board.example", {"board.example", 80}},
      {"http://10.0.0.2:9000/", {"10.0.0.2", 9000}},
      {"http://[::1]:8063", {"[::1]", 8063}},
      {"http://127.0.0.1:8061", {"127.0.0.1", 8061}},  // nginx itself listens on 8062
  };
  for (const auto& [url, board] : upstreams) {
    const BoardOptions options =
        ParseCommandLine({"--proxy-config", "/tmp/p", "--port", "8062", "--upstream", url});
    EXPECT_EQ(std::make_pair(options.upstream.host, options.upstream.port), board) << url;
  }
}

TEST(ParseCommandLine, RefusesWhatItDoesNotKnow) {
  // Ports must be whole numbers from 1 to 65535. An upstream needs --proxy-config, which in turn
  // excludes --export and --data. The URL must be plain http with a host and no path; ";" and "$"
  // have a meaning of their own in an nginx configuration. The last row names the default port
  // 8061 on this very machine.
  const std::vector<std::vector<std::string_view>> cases = {
      {"--port"},
      {"--port", "0"},
      {"--port", "65536"},
      {"--port", "80x"},
      {"--port", "-1"},
      {"--charset", "latin1"},
      {"--charset", "EUC"},
      {"--data"},
      {"--verbose"},
      {"8061"},
      {"--port=8061"},
      {"--export"},
      {"--proxy-config"},
      {"--upstream", "http://127.0.0.1:8062"},
      {"--proxy-config", "/p", "--export", "/e"},
      {"--proxy-config", "/p", "--data", "/d"},
      {"--proxy-config", "/p", "--upstream", "https://127.0.0.1:8062"},
      {"--proxy-config", "/p", "--upstream", "http://127.0.0.1:80x"},
      {"--proxy-config", "/p", "--upstream", "http://127.0.0.1:0"},
      {"--proxy-config", "/p", "--upstream", "http://127.0.0.1/bbs"},
      {"--proxy-config", "/p", "--upstream", "http://a;b"},
      {"--proxy-config", "/p", "--upstream", "http://$host"},
      {"--proxy-config", "/p", "--upstream", "http://"},
      {"--proxy-config", "/p", "--upstream", "http://[::1"},
      {"--proxy-config", "/p", "--upstream", "http://localhost:8061"},
  };
  for (const auto& arguments : cases) {
    // The last argument labels a failure, so no row may be empty.
    EXPECT_THROW(ParseCommandLine(arguments), UsageError) << arguments.back();
  }
}

}  // namespace
}  // namespace tovrik
