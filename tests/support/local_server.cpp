#include "tests/support/local_server.h"

#include <chrono>
#include <stdexcept>

namespace tovrik::test {

LocalServer::LocalServer(const std::function<void(httplib::Server&)>& addHandlers) {
  // Connections stay alive between requests; without it each answer's last write waits for the
  // client's delayed ACK.
  server_.set_tcp_nodelay(true);
  addHandlers(server_);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ < 0) throw std::runtime_error("LocalServer: no free port on 127.0.0.1");
  thread_ = std::thread([this] {
    server_.listen_after_bind();
    ended_ = true;
  });
  // stop() is a no-op until the accept loop runs, so the destructor needs it running.
  while (!server_.is_running() && !ended_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!server_.is_running()) {
    thread_.join();
    throw std::runtime_error("LocalServer: the server on 127.0.0.1 did not start");
  }
}

LocalServer::~LocalServer() {
  server_.stop();
  thread_.join();
}

std::string LocalServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace tovrik::test
