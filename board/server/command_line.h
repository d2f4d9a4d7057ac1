#pragma once
// The server's command line: tovrik-board [--charset euc-jp|shift_jis|utf-8] [--port N]
// [--data FOLDER] [--export DIR] [--proxy-config DIR [--upstream URL]] [--help] [--version].

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "board/pages/page_charset.h"
#include "board/server/nginx_config.h"

namespace tovrik {

inline constexpr std::string_view kBoardUsage =
    "usage: tovrik-board [--charset euc-jp|shift_jis|utf-8] [--port N] [--data FOLDER]\n"
    "       [--export DIR]\n"
    "       tovrik-board --proxy-config DIR [--port N] [--upstream URL]\n"
    "  --charset       the charset of the pages (default euc-jp)\n"
    "  --port          the port on 127.0.0.1 (default 8061)\n"
    "  --export        write the pages and an nginx server block on the port to DIR, and exit\n"
    "  --proxy-config  write an nginx server block on the port to DIR that serves the board at\n"
    "                  --upstream (default http://127.0.0.1:8062) through its cache, and exit\n"
    "  --data          a folder of topic files (default: the sample board built in)\n"
    "  --version       print the version and exit\n";

struct BoardOptions {
  PageCharset charset = PageCharset::EucJp;
  int port = 8061;
  std::optional<std::filesystem::path> dataFolder;    // none: the sample board
  std::optional<std::filesystem::path> exportFolder;  // none: serve the board
  std::optional<std::filesystem::path> proxyFolder;   // --proxy-config
  ProxiedBoard upstream;
  bool help = false;
  bool version = false;
};

// An unknown argument, a missing or wrong value, options that do not go together; what() says
// which.
class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// arguments: without the program's name.
BoardOptions ParseCommandLine(const std::vector<std::string_view>& arguments);

}  // namespace tovrik
