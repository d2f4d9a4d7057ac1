#include "board/server/http_server.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <thread>
#include <vector>

#include "board/server/answer_head.h"
#include "board/server/connection_registry.h"
#include "board/server/http_connection.h"

namespace tovrik {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// When the process is out of descriptors, accepting again at once would only spin.
constexpr std::chrono::milliseconds kAcceptPause{50};

// One loop per core the process may run on, so that `taskset` chooses how many.
std::size_t LoopCount() {
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&cores)));
}

}  // namespace

class BoardHttpServer::Loops {
 public:
  Loops(StoredBoard board, const std::string& host, int port, std::size_t maxConnections)
      : board_(std::move(board)),
        registry_(maxConnections),
        contexts_(LoopCount()),
        acceptor_(contexts_[0]),
        pause_(contexts_[0]) {
    Listen(tcp::endpoint(asio::ip::make_address(host), static_cast<unsigned short>(port)),
           host + ":" + std::to_string(port));
    Accept();
    for (asio::io_context& context : contexts_) {
      // Work guards keep the loops that have no connection yet running.
      guards_.push_back(asio::make_work_guard(context));
      threads_.emplace_back([&context] { context.run(); });
    }
  }

  ~Loops() {
    for (asio::io_context& context : contexts_) context.stop();
    for (std::thread& thread : threads_) thread.join();
  }
  Loops(const Loops&) = delete;
  Loops& operator=(const Loops&) = delete;

  int port() const { return acceptor_.local_endpoint().port(); }
  void Publish(StoredBoard board) { board_.Publish(std::move(board)); }

 private:
  // SO_REUSEADDR only lets the port be taken again past TIME_WAIT; a port that another socket
  // listens on stays refused (no SO_REUSEPORT, which would share it).
  void Listen(const tcp::endpoint& endpoint, const std::string& address) {
    error_code error;
    acceptor_.open(endpoint.protocol(), error);
    if (!error) acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    // The longest queue the system allows, so a burst of new connections all get in.
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) throw ListenError("cannot listen on " + address + ": " + error.message());
  }

  void Accept() {
    asio::io_context& next = contexts_[nextLoop_++ % contexts_.size()];
    acceptor_.async_accept(next, [this](error_code error, tcp::socket socket) {
      if (error == asio::error::operation_aborted) return;
      if (error == asio::error::no_descriptors || error == asio::error::no_memory ||
          error.value() == ENFILE) {
        pause_.expires_after(kAcceptPause);
        pause_.async_wait([this](error_code) { Accept(); });
        return;
      }
      if (!error) Admit(std::move(socket));
      Accept();
    });
  }

  void Admit(tcp::socket socket) {
    if (!registry_.Admit()) {
      RefuseBusy(socket);
      return;
    }
    // Each answer goes in one write; without it, the rest of one that the send buffer cut short
    // would wait for the client's delayed ACK, about 40 ms.
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const auto loop = socket.get_executor();
    asio::post(loop, [this, socket = std::move(socket)]() mutable {
      ServeConnection(std::move(socket), board_, registry_);
    });
  }

  // Every connection answering: the new one gets 503 at once, without waiting on the loop. Its
  // request, if it came, is read first, so that closing does not reset the connection before
  // the client reads the answer.
  static void RefuseBusy(tcp::socket& socket) {
    error_code ignored;
    socket.non_blocking(true, ignored);
    std::array<char, 4096> request{};
    socket.read_some(asio::buffer(request), ignored);
    const std::string answer = BusyAnswer();
    socket.write_some(asio::buffer(answer), ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
  }

  // Made anew each time for its Date.
  static std::string BusyAnswer() {
    const BoardAnswer busy = ErrorAnswer(503);
    return AnswerHead(busy, busy.body().size(), false, 11) + std::string(busy.body());
  }

  // Destroyed in reverse order: the contexts first, whose pending handlers hold the last
  // references to the connections, which leave the registry and read the board as they go.
  PublishedBoard board_;
  ConnectionRegistry registry_;
  std::vector<asio::io_context> contexts_;
  tcp::acceptor acceptor_;
  asio::steady_timer pause_;
  std::size_t nextLoop_ = 0;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
  std::vector<std::thread> threads_;
};

BoardHttpServer::BoardHttpServer(StoredBoard board, const std::string& host, int port,
                                 std::size_t maxConnections)
    : loops_(std::make_unique<Loops>(std::move(board), host, port, maxConnections)) {}

BoardHttpServer::~BoardHttpServer() = default;

int BoardHttpServer::port() const { return loops_->port(); }

void BoardHttpServer::Publish(StoredBoard board) { loops_->Publish(std::move(board)); }

}  // namespace tovrik
