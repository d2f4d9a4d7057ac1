#include "board/server/http_connection.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <optional>

#include "board/server/answer.h"
#include "board/server/answer_head.h"
#include "board/server/request_head.h"

namespace tovrik {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;
using std::chrono::seconds;

// A request's head must be whole this long after its first byte; a slow client is closed,
// not waited for.
constexpr seconds kHeadTime{10};
constexpr seconds kIdleTime{kKeepAliveSeconds};
// After the last answer the client's remaining bytes are read and dropped for at most this
// long, so that closing with them unread does not reset the connection and lose the answer.
constexpr seconds kLingerTime{2};
constexpr std::size_t kReadSize = 4096;
// What one write hands the kernel at most, as Asio's own rule for a whole write.
constexpr std::size_t kWriteSize = 65536;
// A reader that has taken no byte of its answer for this long, or that asks again while more
// than kMostUnsent bytes of earlier answers wait unsent for it to read them, may have its
// answer cut for a new connection at the limit: it is gone, or asks without reading.
constexpr seconds kStallTime{5};
constexpr int kMostUnsent = 32 * 1024;

struct SendOptions {
  bool headOnly = false;   // HEAD: the GET's head alone
  bool keepAlive = false;  // otherwise closed once the answer is sent
  unsigned version = 11;   // the request's HTTP version
};

// The head is parsed here, a read at a time, rather than by Beast's composed read, so that
// each read's bytes are looked at before the next read starts: a connection asked to close
// then still answers a head those bytes completed, and closes otherwise.
// NOLINTBEGIN(misc-no-recursion): each step only starts an asynchronous operation, whose
// handler the event loop calls later; no call stack grows.
class HttpConnection final : public Closeable, public std::enable_shared_from_this<HttpConnection> {
 public:
  // The buffer holds at most one whole head: a head that fills it is over the limit, and the
  // bytes of each request are dropped from it as soon as its head is parsed.
  HttpConnection(asio::ip::tcp::socket socket, const PublishedBoard& board,
                 ConnectionRegistry& registry)
      : stream_(std::move(socket)),
        buffer_(kMaxHeadBytes),
        stall_(stream_.get_executor()),
        board_(board),
        registry_(registry) {}

  ~HttpConnection() { registry_.Leave(*this); }
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // A new connection may be closed for a newer one like a head that has not come whole: it
  // is not one the client kept for later.
  void Start() {
    registry_.MarkInHead(shared_from_this());
    stream_.expires_after(kIdleTime);
    ReadMore();
  }

  void RequestClose() override {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      self->closing_ = true;
      if (!self->answering_ || self->unread_) self->stream_.cancel();
    });
  }

 private:
  // A reader that asks again before its answer is sent, with more than kMostUnsent bytes
  // unsent or with more requests behind this one, may have its answer cut for a newcomer.
  void MarkAnswering() {
    unread_ = Unsent() > kMostUnsent || buffer_.size() > 0;
    if (unread_) {
      registry_.MarkUnread(shared_from_this());
    } else {
      registry_.MarkAnswering(*this);
    }
  }

  // Bytes handed to the kernel that it has not sent yet.
  int Unsent() {
    int bytes = 0;
    ioctl(stream_.socket().native_handle(), SIOCOUTQNSD, &bytes);
    return bytes;
  }

  // Bytes handed to the kernel that the reader has acknowledged.
  std::uint64_t Delivered() {
    int queued = 0;
    ioctl(stream_.socket().native_handle(), SIOCOUTQ, &queued);
    return handed_ - static_cast<std::uint64_t>(std::max(queued, 0));
  }

  // Every kStallTime of a write: an answer that did not move since makes the connection one
  // that may be closed, and one that moves again (with little unsent) takes it back.
  void WatchTheAnswer() {
    stall_.expires_after(kStallTime);
    stall_.async_wait([self = shared_from_this(), delivered = Delivered()](error_code error) {
      if (error || !self->answering_) return;
      if (self->Delivered() == delivered) {
        self->unread_ = true;
        self->registry_.MarkUnread(self);
      } else if (self->unread_ && self->Unsent() <= kMostUnsent) {
        self->unread_ = false;
        self->registry_.MarkAnswering(*self);
      }
      self->WatchTheAnswer();
    });
  }

  void WaitForRequest() {
    if (buffer_.size() > 0) {
      ParseHead();
      return;
    }
    if (closing_) return;
    if (buffer_.capacity() > kReadSize) buffer_.shrink_to_fit();
    registry_.MarkIdle(shared_from_this());
    stream_.expires_after(kIdleTime);
    ReadMore();
  }

  void ReadMore() {
    const std::size_t room = std::min(kReadSize, kMaxHeadBytes - headBytes_ - buffer_.size());
    stream_.async_read_some(buffer_.prepare(room),
                            [self = shared_from_this()](error_code error, std::size_t size) {
                              if (error) return;  // closed, timed out, or asked to close
                              self->buffer_.commit(size);
                              self->ParseHead();
                            });
  }

  void ParseHead() {
    if (!parser_) BeginHead();
    const std::optional<int> line = ReadRequestLine();
    if (!line) {
      NeedMore();
      return;
    }
    if (*line != 0) {
      registry_.MarkAnswering(*this);
      Refuse(*line);
      return;
    }
    error_code error;
    const std::size_t used = parser_->put(buffer_.data(), error);
    buffer_.consume(used);
    headBytes_ += used;
    if (error == http::error::need_more) {
      NeedMore();
      return;
    }
    MarkAnswering();
    if (error == http::error::header_limit) {
      Refuse(431);
    } else if (error) {
      Refuse(400);
    } else {
      Answer();
    }
  }

  void BeginHead() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
    headBytes_ = 0;
    requestLineRead_ = false;
    stream_.expires_after(kHeadTime);
  }

  // RFC 9112 §2.2 and §2.3: one empty line before the request line is ignored, and a minor
  // version Beast does not know is read as 1.1. Nullopt until the request line is whole; then 0,
  // or the status it is refused with.
  std::optional<int> ReadRequestLine() {
    if (requestLineRead_) return 0;
    const auto text = [this] {
      return std::string_view(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    };
    if (text().starts_with("\r\n")) {
      buffer_.consume(2);
    } else if (text().starts_with('\n')) {
      buffer_.consume(1);
    }
    const std::size_t end = text().find('\n');
    if (end == std::string_view::npos) {
      // Room for the line's "\r" still.
      if (buffer_.size() > kMaxRequestLineBytes + 1) return 414;
      return std::nullopt;
    }
    const std::string_view line = text().substr(0, end);
    const std::string_view version = line.substr(0, line.find_last_not_of('\r') + 1);
    if (version.size() > kMaxRequestLineBytes) return 414;
    if (const int refusal = RequestLineRefusal(version); refusal != 0) return refusal;
    constexpr std::string_view kHttp1 = " HTTP/1.";
    if (version.size() > kHttp1.size() &&
        version.substr(version.size() - kHttp1.size() - 1, kHttp1.size()) == kHttp1 &&
        version.back() >= '2' && version.back() <= '9') {
      static_cast<char*>(buffer_.data().data())[version.size() - 1] = '1';
    }
    requestLineRead_ = true;
    return 0;
  }

  // The head is not whole yet: a connection asked to close has no request to answer.
  void NeedMore() {
    if (closing_) return;
    if (headBytes_ + buffer_.size() >= kMaxHeadBytes) {
      MarkAnswering();
      Refuse(431);
      return;
    }
    registry_.MarkInHead(shared_from_this());
    ReadMore();
  }

  void EndHead() {
    parser_.reset();
    headBytes_ = 0;
  }

  void Refuse(int status) {
    EndHead();
    Send(ErrorAnswer(status), {});
  }

  void Answer() {
    const HeadVerdict verdict = CheckRequestHead(*parser_);
    if (verdict.refusal != 0) {
      Refuse(verdict.refusal);
      return;
    }
    const auto& request = parser_->get();
    answeredFrom_ = board_.Current();
    BoardAnswer answer =
        AnswerBoardRequest(*answeredFrom_, request.method_string(), request.target(),
                           JoinedField(request, http::field::accept_encoding).value_or(""),
                           RequestPreconditions(request));
    const bool headOnly = request.method() == http::verb::head;
    const unsigned version = request.version();
    EndHead();
    Send(std::move(answer),
         {.headOnly = headOnly, .keepAlive = verdict.keepAlive && !closing_, .version = version});
  }

  // One gathered write of the head and the body.
  void Send(BoardAnswer answer, SendOptions options) {
    answer_ = std::move(answer);
    const std::string_view body = answer_.body();
    head_ = AnswerHead(answer_, body.size(), options.keepAlive, options.version);
    const std::array<asio::const_buffer, 2> buffers = {
        asio::buffer(head_), asio::buffer(body.data(), options.headOnly ? 0 : body.size())};
    answering_ = true;
    stream_.expires_after(kIdleTime);
    asio::async_write(
        stream_, buffers,
        [this, before = handed_](error_code error, std::size_t sent) {
          handed_ = before + sent;
          return error ? 0 : kWriteSize;
        },
        [self = shared_from_this(), options](error_code error, std::size_t) {
          self->answering_ = false;
          self->answeredFrom_.reset();
          self->stall_.cancel();
          if (error) return;
          if (options.keepAlive) {
            self->WaitForRequest();
          } else {
            self->Linger();
          }
        });
    WatchTheAnswer();
  }

  void Linger() {
    error_code ignored;
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    stream_.expires_after(kLingerTime);
    DropUntilClosed();
  }

  void DropUntilClosed() {
    stream_.async_read_some(buffer_.prepare(kReadSize),
                            [self = shared_from_this()](error_code error, std::size_t) {
                              if (!error) self->DropUntilClosed();
                            });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;  // while a head is read
  std::size_t headBytes_ = 0;  // of the head being read, those the parser has taken
  bool requestLineRead_ = false;
  bool answering_ = false;    // a write is under way, which a close must not cut
  bool unread_ = false;       // its reader does not read: a close may cut its write
  bool closing_ = false;      // the registry asked for the connection back
  std::uint64_t handed_ = 0;  // bytes of every answer handed to the kernel
  asio::steady_timer stall_;  // while a write is under way
  BoardAnswer answer_;
  std::string head_;
  const PublishedBoard& board_;
  std::shared_ptr<const StoredBoard> answeredFrom_;  // held while its bytes are sent
  ConnectionRegistry& registry_;
};
// NOLINTEND(misc-no-recursion)

}  // namespace

void ServeConnection(asio::ip::tcp::socket socket, const PublishedBoard& board,
                     ConnectionRegistry& registry) {
  std::make_shared<HttpConnection>(std::move(socket), board, registry)->Start();
}

}  // namespace tovrik
