/*
 * Turns a raw request target into a decoded, resolved path and an untouched query.
 * ReadRequestTarget strips scheme and host through AfterAuthority, cuts the fragment and the query
 * off, then passes the path through Decoded and Resolved in that order. Faults in the target are
 * thrown as BadTarget, while IsValidHost, which also serves Host fields, answers with a bool. The
 * returned query is a view into the caller's target, which must outlive it.
 */
#include "board/server/request_target.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "board/server/field_text.h"

namespace tovrik {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsAlphaOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// unreserved / pct-encoded / sub-delims, and ":" inside an IP literal.
bool IsHostText(std::string_view text, std::string_view also) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: in "a%4" the "%" is at 1 and 1 + 2 reaches the size
      // 3, so it is refused before text[i + 2] is read.
      if (i + 2 >= text.size() || HexDigit(text[i + 1]) < 0 || HexDigit(text[i + 2]) < 0) {
        return false;
      }
      i += 2;
      continue;
    }
    const bool allowed = IsAlphaOrDigit(c) ||
                         std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos ||
                         also.find(c) != std::string_view::npos;
    if (!allowed) return false;
  }
  return true;
}

std::string Decoded(std::string_view encoded) {
  std::string decoded;
  decoded.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      decoded += encoded[i];
      continue;
    }
    // A "%" too near the end gets -1 for `high`, which keeps the line for `low` from reading past
    // the end.
    const int high = i + 2 < encoded.size() ? HexDigit(encoded[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(encoded[i + 2]) : -1;
    if (low < 0) throw BadTarget("a \"%\" in the path without two hexadecimal digits");
    if (high == 0 && low == 0) throw BadTarget("an encoded NUL in the path");
    // "%2F" gives 2 * 16 + 15 = 47, which is "/".
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

// RFC 3986 §5.2.4, with empty segments dropped as nginx merges slashes.
std::string Resolved(std::string_view path) {
  std::vector<std::string_view> segments;
  bool endsInFolder = false;
  // Starts behind the leading "/", which ReadRequestTarget has checked. "/a//b/../c/" keeps "a",
  // drops the empty segment, adds "b", takes it away at ".." and adds "c"; the empty last segment
  // sets endsInFolder, so the result is "/a/c/".
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    endsInFolder = segment.empty() || segment == "." || segment == "..";
    if (segment == "..") {
      if (segments.empty()) throw BadTarget("the path climbs above the root");
      segments.pop_back();
    } else if (!endsInFolder) {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string resolved;
  for (const std::string_view segment : segments) resolved += "/" + std::string(segment);
  if (resolved.empty() || endsInFolder) resolved += "/";
  return resolved;
}

// "http://host/bbs?..." as "/bbs?...", its host checked; nullopt for the origin form.
std::optional<std::string_view> AfterAuthority(std::string_view target) {
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (!StartsWithIgnoringCase(target, scheme)) continue;
    const std::string_view rest = target.substr(scheme.size());
    const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    if (!IsValidHost(rest.substr(0, end))) throw BadTarget("the target's host is not valid");
    return rest.substr(end);
  }
  return std::nullopt;
}

}  // namespace

ReadTarget ReadRequestTarget(std::string_view target) {
  const std::optional<std::string_view> absolute = AfterAuthority(target);
  if (absolute) target = *absolute;
  // The fragment goes first, so that a "?" inside it does not start a query.
  target = target.substr(0, target.find('#'));
  const std::size_t mark = std::min(target.find('?'), target.size());
  const std::string_view path = target.substr(0, mark);
  const std::string_view query = mark < target.size() ? target.substr(mark + 1) : "";
  // An absolute form may leave its path out: it is "/".
  if (absolute && path.empty()) return {"/", query};
  if (!path.starts_with('/')) throw BadTarget("the path does not start with \"/\"");
  // Decoding comes before resolving, so "%2E%2E" climbs like ".." and "%2F" parts segments like
  // "/".
  return {Resolved(Decoded(path)), query};
}

bool IsValidHost(std::string_view host) {
  std::string_view name = host;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos || close == 1 ||
        !IsHostText(host.substr(1, close - 1), ":")) {
      return false;
    }
    name = host.substr(0, close + 1);
  } else {
    // Outside brackets the first ":" ends the name, so a bare "::1" has an empty name and is
    // refused, while "[::1]:80" passes with ":80" as its rest.
    name = host.substr(0, host.find(':'));
    if (name.empty() || !IsHostText(name, "")) return false;
  }
  const std::string_view rest = host.substr(name.size());
  if (rest.empty()) return true;
  // The port may be empty: all_of holds for no characters, so "host:" passes.
  return rest[0] == ':' &&
         std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace tovrik
