#pragma once
// Debian's nginx as a process of its own on a free port of 127.0.0.1, for as long as this
// object lives: 4 workers, Debian's enabled modules loaded, and an http block that the caller
// writes for the port. Its configuration, logs and temporary files stay in `folder`. It logs
// each request that it passes on to an upstream server, and nothing else.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "board/server/nginx_config.h"

namespace tovrik::test {

inline constexpr const char* kNginxProgram = "/usr/sbin/nginx";

// Whether Debian's libnginx-mod-http-brotli-static is there for nginx to load; without it
// nginx serves gzip or nothing.
bool NginxHasBrotliStatic();

class NginxProcess {
 public:
  // httpBlock(port): the directives of the http block, with a server on 127.0.0.1:port; called
  // again with another port when nginx could not listen on one. Starts nginx and waits until
  // it accepts connections; throws std::runtime_error with the end of its error log.
  NginxProcess(const std::filesystem::path& folder,
               const std::function<std::string(int port)>& httpBlock);
  ~NginxProcess();
  NginxProcess(const NginxProcess&) = delete;
  NginxProcess& operator=(const NginxProcess&) = delete;

  // "http://127.0.0.1:PORT"
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }  // the master; the workers are its children
  // One line per request passed on so far, background updates of a cache included:
  // "CACHE_STATUS UPSTREAM_STATUS TARGET" ("MISS 200 /bbs?...", "REVALIDATED 304 /bbs?...").
  std::vector<std::string> UpstreamRequests() const;

 private:
  bool TryStart(const std::filesystem::path& folder, const std::string& httpBlock, int port);
  void Stop();

  pid_t pid_ = -1;
  int port_ = -1;
  std::filesystem::path folder_;
};

}  // namespace tovrik::test
