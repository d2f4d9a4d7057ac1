#pragma once
// How a fetch fails: in one of a few ways, each of which the window names to the user, libcurl
// not being there among them.

#include <stdexcept>
#include <string>

namespace tovrik {

// The transfer failed, or could not be made. what() holds the address, where there is one, and
// the reason.
class TransferError : public std::runtime_error {
 public:
  enum class Kind {
    NoHttpClient,      // libcurl could not be loaded, or could not make a handle
    BadAddress,        // an address (or a redirect's) that the fetch cannot use
    Unreachable,       // no connection: refused, no such host, no answer to the connect
    Silent,            // no byte for the stall limit
    TooLarge,          // the body passed its limit
    TooManyRedirects,  // more redirects than the limit
    TooSlow,           // the whole transfer passed its limit
    Certificate,       // the server's certificate is not trusted or not for its name
    Broken,            // a connection cut off, an answer that is not HTTP ...
  };

  TransferError(Kind kind, const std::string& url, const std::string& reason)
      : std::runtime_error("HTTP GET of \"" + url + "\" failed: " + reason),
        kind_(kind),
        reason_(reason) {}
  // libcurl itself failed, before any address was given to it.
  explicit TransferError(const std::string& reason)
      : std::runtime_error(reason), kind_(Kind::NoHttpClient), reason_(reason) {}

  Kind kind() const { return kind_; }
  // libcurl's words, with the system's where it gave them, or the limit that was passed.
  const std::string& reason() const { return reason_; }

 private:
  Kind kind_;
  std::string reason_;
};

}  // namespace tovrik
