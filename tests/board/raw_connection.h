#pragma once
// A client connection to 127.0.0.1 that writes exactly the bytes it is given and reads the
// answers as they come: for requests no HTTP client library would send.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tovrik::test {

struct RawAnswer {
  int status = 0;
  std::string head;  // the status line and the fields, up to the blank line
  std::string body;  // Content-Length bytes

  bool HasField(std::string_view name) const;  // matched without regard to case
  // The first such field's value; nullopt when there is none.
  std::optional<std::string> Field(std::string_view name) const;
};

class RawConnection {
 public:
  // Throws std::runtime_error when the connection cannot be made. receiveBuffer: SO_RCVBUF
  // in bytes, set before connecting so that the window stays that small; 0: the system's.
  explicit RawConnection(int port, int receiveBuffer = 0);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // False once the server has closed the connection.
  bool Send(std::string_view bytes);
  void HalfClose();
  // The next answer; nullopt when the connection closes or `limit` passes first.
  std::optional<RawAnswer> Read(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The next answer's head alone, as to HEAD; its body stays empty.
  std::optional<RawAnswer> ReadHeadOnly(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // True when the server closes the connection within `limit`, sends nothing more, and does
  // not reset it (as closing with the client's bytes unread would). Not after HalfClose: the
  // socket then ends as after a reset.
  bool ClosesWithin(std::chrono::milliseconds limit);
  // True when the server closes or resets the connection within `limit`.
  bool EndsWithin(std::chrono::milliseconds limit);

 private:
  std::optional<RawAnswer> ReadAnswer(std::chrono::milliseconds limit, bool headOnly);
  // Reads more into buffered_; false on close, an error or the deadline.
  bool ReadMore(std::chrono::steady_clock::time_point deadline);

  int socket_ = -1;
  std::string buffered_;
};

// A request for `target` (a "/bbs?..." address) with the given extra fields, each ending in
// "\r\n".
std::string GetRequest(std::string_view target, std::string_view fields = {});

}  // namespace tovrik::test
