#pragma once
// The server's command line: tovrik-board [--charset euc-jp|shift_jis|utf-8] [--port N]
// [--data FOLDER] [--help] [--version].

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "board/page_charset.h"

namespace tovrik {

inline constexpr std::string_view kBoardUsage =
    "usage: tovrik-board [--charset euc-jp|shift_jis|utf-8] [--port N] [--data FOLDER]\n"
    "  --charset  the charset of the pages (default euc-jp)\n"
    "  --port     the port on 127.0.0.1 (default 8061)\n"
    "  --data     a folder of topic files (default: the sample board built in)\n"
    "  --version  print the version and exit\n";

struct BoardOptions {
  PageCharset charset = PageCharset::EucJp;
  int port = 8061;
  std::optional<std::filesystem::path> dataFolder;  // none: the sample board
  bool help = false;
  bool version = false;
};

// An unknown argument, a missing or wrong value; what() says which.
class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// arguments: without the program's name.
BoardOptions ParseCommandLine(const std::vector<std::string_view>& arguments);

}  // namespace tovrik
