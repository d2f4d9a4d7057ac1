/*
 * Reads the arguments once from left to right into options that start at their defaults. The three
 * options with a value take the next argument whatever it looks like, and a repeated one
 * overwrites the earlier value. The first fault throws UsageError, so half-read options are never
 * returned.
 */
#include "board/command_line.h"

#include <charconv>
#include <string>

namespace tovrik {

namespace {

PageCharset CharsetNamed(std::string_view name) {
  if (name == "euc-jp") return PageCharset::EucJp;
  if (name == "shift_jis") return PageCharset::ShiftJis;
  if (name == "utf-8") return PageCharset::Utf8;
  throw UsageError("--charset is euc-jp, shift_jis or utf-8, not \"" + std::string(name) + "\"");
}

int PortNumber(std::string_view text) {
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars stops at the first character that is no digit, so "80x" leaves end short of the
  // text and is refused; a number too large for int sets error.
  if (error != std::errc{} || end != text.data() + text.size() || port < 1 || port > 65535) {
    throw UsageError("--port is a number from 1 to 65535, not \"" + std::string(text) + "\"");
  }
  return port;
}

}  // namespace

BoardOptions ParseCommandLine(const std::vector<std::string_view>& arguments) {
  BoardOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view name = arguments[i];
    if (name == "--help") {
      options.help = true;
      continue;
    }
    if (name == "--version") {
      options.version = true;
      continue;
    }
    if (name != "--charset" && name != "--port" && name != "--data") {
      throw UsageError("unknown argument \"" + std::string(name) + "\"");
    }
    // Must come before the ++i below, which would otherwise index past the last argument.
    if (i + 1 == arguments.size()) throw UsageError(std::string(name) + " needs a value");
    const std::string_view value = arguments[++i];
    if (name == "--charset") {
      options.charset = CharsetNamed(value);
    } else if (name == "--port") {
      options.port = PortNumber(value);
    } else {
      options.dataFolder = std::filesystem::path(value);
    }
  }
  return options;
}

}  // namespace tovrik
