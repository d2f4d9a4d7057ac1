/*
 * Reads the server's arguments into a BoardOptions, throwing UsageError at the first fault.
 * ParseCommandLine goes through them once, turning each value into its type as it is met.
 * CheckTogether runs only after the last one, so the order in which options are given does not
 * matter.
 */
#include "board/server/command_line.h"

#include <algorithm>
#include <cctype>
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
  // Comparing the end refuses "80a", where from_chars would stop after 80; the error code covers
  // an empty value and one too large for an int.
  if (error != std::errc{} || end != text.data() + text.size() || port < 1 || port > 65535) {
    throw UsageError("--port is a number from 1 to 65535, not \"" + std::string(text) + "\"");
  }
  return port;
}

// http://HOST[:PORT][/], HOST a name, an IPv4 address or a bracketed IPv6 one: what nginx's
// upstream block takes without quoting.
ProxiedBoard UpstreamNamed(std::string_view url) {
  const auto refuse = [url] {
    return UsageError("--upstream is http://HOST[:PORT], not \"" + std::string(url) + "\"");
  };
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) throw refuse();
  std::string_view rest = url.substr(kScheme.size());
  if (rest.ends_with('/')) rest.remove_suffix(1);
  // The position of "]" for a bracketed address, 0 for other hosts, npos when the bracket is never
  // closed. The search for the port's colon starts there, past the address's own colons: in
  // "[::1]:8062" the bracket is at 4 and the colon at 5, so the host is "[::1]".
  const std::size_t bracket = rest.starts_with('[') ? rest.find(']') : 0;
  if (bracket == std::string_view::npos) throw refuse();
  const std::size_t colon = rest.find(':', bracket);
  const std::string_view host = rest.substr(0, colon);
  const bool plain = std::all_of(host.begin(), host.end(), [&](char c) {
    // Colons and brackets pass only in a bracketed host. A slash never does, so a URL with a path
    // is refused.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' ||
           (bracket != 0 && (c == ':' || c == '[' || c == ']'));
  });
  if (host.empty() || !plain) throw refuse();
  int port = 80;
  if (colon != std::string_view::npos) {
    // A colon with nothing after it is refused too, since from_chars reports an error for empty
    // text.
    const std::string_view digits = rest.substr(colon + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc{} || end != digits.data() + digits.size() || port < 1 || port > 65535) {
      throw refuse();
    }
  }
  return {std::string(host), port};
}

void CheckTogether(const BoardOptions& options, bool upstreamGiven) {
  if (options.proxyFolder && (options.exportFolder || options.dataFolder)) {
    throw UsageError("--proxy-config writes nginx's block alone: it takes no --export or --data");
  }
  // The upstream has a default value, so the options alone cannot tell whether it was given; hence
  // the separate flag.
  if (upstreamGiven && !options.proxyFolder) throw UsageError("--upstream needs --proxy-config");
  // nginx would otherwise pass requests back to itself. This also catches --port 8062 with the
  // default upstream, where --upstream was not given at all.
  if (options.proxyFolder &&
      (options.upstream.host == "127.0.0.1" || options.upstream.host == "localhost") &&
      options.upstream.port == options.port) {
    throw UsageError("--upstream is nginx's own address 127.0.0.1:" + std::to_string(options.port) +
                     ": give the board another port");
  }
}

}  // namespace

BoardOptions ParseCommandLine(const std::vector<std::string_view>& arguments) {
  BoardOptions options;
  bool upstreamGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view name = arguments[i];
    if (name == "--help") {
      // Parsing goes on after this flag and --version, so a fault in a later argument still
      // throws.
      options.help = true;
      continue;
    }
    if (name == "--version") {
      options.version = true;
      continue;
    }
    // Comes before the check for a value, so an unknown last argument is reported as unknown. It
    // also leaves --export as the only name that can reach the final else below.
    if (name != "--charset" && name != "--port" && name != "--data" && name != "--export" &&
        name != "--proxy-config" && name != "--upstream") {
      throw UsageError("unknown argument \"" + std::string(name) + "\"");
    }
    if (i + 1 == arguments.size()) throw UsageError(std::string(name) + " needs a value");
    // The next argument is taken as the value whatever it looks like: "--port --help" fails as a
    // bad port. When an option is repeated, the last value stands.
    const std::string_view value = arguments[++i];
    if (name == "--charset") {
      options.charset = CharsetNamed(value);
    } else if (name == "--port") {
      options.port = PortNumber(value);
    } else if (name == "--data") {
      options.dataFolder = std::filesystem::path(value);
    } else if (name == "--proxy-config") {
      options.proxyFolder = std::filesystem::path(value);
    } else if (name == "--upstream") {
      options.upstream = UpstreamNamed(value);
      upstreamGiven = true;
    } else {
      options.exportFolder = std::filesystem::path(value);
    }
  }
  CheckTogether(options, upstreamGiven);
  return options;
}

}  // namespace tovrik
