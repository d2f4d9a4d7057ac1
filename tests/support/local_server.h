#pragma once
// An HTTP server on 127.0.0.1 for tests: it listens on a free port from construction until
// destruction and answers with the handlers given to its constructor.
//
//   LocalServer server([](httplib::Server& http) {
//     http.Get("/page", [](const httplib::Request&, httplib::Response& res) { ... });
//   });
//   HttpGet(server.BaseUrl() + "/page", limits);

#include <httplib.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace tovrik::test {

class LocalServer {
 public:
  // Handlers are registered before the server starts, so they never race with it.
  explicit LocalServer(const std::function<void(httplib::Server&)>& addHandlers);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // "http://127.0.0.1:PORT", without a trailing slash.
  std::string BaseUrl() const;

 private:
  httplib::Server server_;
  int port_ = -1;
  std::atomic<bool> ended_ = false;
  std::thread thread_;
};

}  // namespace tovrik::test
