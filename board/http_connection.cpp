#include "board/http_connection.h"

#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <chrono>
#include <optional>

#include "board/answer_head.h"
#include "board/board_answer.h"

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
// Room for a head at its limit and one more read: the bytes of a request are dropped from the
// buffer as soon as it is parsed, so a pipelined one behind it needs no more.
constexpr std::size_t kBufferLimit = kMaxHeadBytes + kReadSize;

// NOLINTBEGIN(misc-no-recursion): each step only starts an asynchronous operation, whose
// handler the event loop calls later; no call stack grows.
class HttpConnection final : public IdleCloseable,
                             public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(asio::ip::tcp::socket socket, const StoredBoard& board,
                 ConnectionRegistry& registry)
      : stream_(std::move(socket)), buffer_(kBufferLimit), board_(board), registry_(registry) {}

  ~HttpConnection() {
    registry_.MarkBusy(*this);
    registry_.Leave();
  }
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  void WaitForRequest() {
    if (buffer_.size() > 0) {
      ReadHead();
      return;
    }
    if (buffer_.capacity() > kReadSize) buffer_.shrink_to_fit();
    registry_.MarkIdle(shared_from_this());
    stream_.expires_after(kIdleTime);
    stream_.async_read_some(buffer_.prepare(kReadSize),
                            [self = shared_from_this()](error_code error, std::size_t size) {
                              self->registry_.MarkBusy(*self);
                              if (error) return;
                              self->buffer_.commit(size);
                              self->ReadHead();
                            });
  }

  void CloseIdle() override {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      error_code ignored;
      self->stream_.socket().close(ignored);
    });
  }

 private:
  void ReadHead() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
    stream_.expires_after(kHeadTime);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](error_code error, std::size_t) { self->RequestRead(error); });
  }

  // A time-out or the client's close ends the connection without an answer; every other error
  // of Beast's parser is a request that is not HTTP.
  void RequestRead(error_code error) {
    const bool parseError =
        error.category() == http::make_error_code(http::error::bad_target).category() &&
        error != http::error::end_of_stream && error != http::error::partial_message;
    if (error == http::error::header_limit) {
      Send(HeadTooLargeAnswer(), false, false);
    } else if (parseError) {
      Send(BadRequestAnswer(), false, false);
    } else if (!error) {
      const auto& request = parser_->get();
      std::string acceptEncoding;
      const auto [first, last] = request.equal_range(http::field::accept_encoding);
      for (auto field = first; field != last; ++field) {
        if (!acceptEncoding.empty()) acceptEncoding += ',';
        acceptEncoding += field->value();
      }
      Send(AnswerBoardRequest(board_, request.method_string(), request.target(), acceptEncoding),
           request.method() == http::verb::head, parser_->keep_alive());
    }
  }

  // One gathered write of the head and the body.
  void Send(BoardAnswer answer, bool headOnly, bool keepAlive) {
    answer_ = std::move(answer);
    const std::string_view body = answer_.body();
    head_ = AnswerHead(answer_, body.size(), keepAlive);
    const std::array<asio::const_buffer, 2> buffers = {
        asio::buffer(head_), asio::buffer(body.data(), headOnly ? 0 : body.size())};
    stream_.expires_after(kIdleTime);
    asio::async_write(stream_, buffers,
                      [self = shared_from_this(), keepAlive](error_code error, std::size_t) {
                        if (error) return;
                        if (keepAlive) {
                          self->WaitForRequest();
                        } else {
                          self->Linger();
                        }
                      });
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
  std::optional<http::request_parser<http::empty_body>> parser_;
  BoardAnswer answer_;
  std::string head_;
  const StoredBoard& board_;
  ConnectionRegistry& registry_;
};
// NOLINTEND(misc-no-recursion)

}  // namespace

void ServeConnection(asio::ip::tcp::socket socket, const StoredBoard& board,
                     ConnectionRegistry& registry) {
  std::make_shared<HttpConnection>(std::move(socket), board, registry)->WaitForRequest();
}

}  // namespace tovrik
