#pragma once
// A request's target and Host as the board reads them (RFC 9110 §4.2, RFC 9112 §3.2), and as
// nginx reads them for the export: the fragment dropped, the path percent-decoded, its repeated
// slashes and its "." and ".." segments resolved.

#include <stdexcept>
#include <string>
#include <string_view>

namespace tovrik {

// The target cannot name anything: a path that does not start with "/", climbs above the root,
// holds a malformed percent escape or an encoded NUL; an absolute form whose host is empty or
// invalid. Answered with 400.
class BadTarget : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct ReadTarget {
  std::string path;        // decoded and resolved, "/bbs" for every spelling of it
  std::string_view query;  // the raw text after "?", still percent-encoded; empty without "?"
};

// target: the origin form ("/bbs?...") or the absolute form ("http://host/bbs?..."), whose host
// is only checked: the board answers for any name, as it listens on one address. Throws
// BadTarget.
ReadTarget ReadRequestTarget(std::string_view target);

// Whether a Host field value (or an absolute form's authority) is uri-host [":" port] with a
// host that is not empty.
bool IsValidHost(std::string_view host);

}  // namespace tovrik
