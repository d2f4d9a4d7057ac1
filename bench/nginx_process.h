#pragma once
// Debian's nginx as a process of its own on a free port of 127.0.0.1, for as long as this
// object lives: 4 workers serving the files of `folder`/root as static files, each with
// `contentType`, and a file's precompressed ".gz" or ".br" beside it to a request that asks for
// that coding. Its configuration, logs and temporary files stay in `folder`.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tovrik::bench {

inline constexpr const char* kNginxProgram = "/usr/sbin/nginx";
// Debian's libnginx-mod-http-brotli-static; without it nginx serves gzip or nothing.
inline constexpr const char* kNginxBrotliModule =
    "/usr/lib/nginx/modules/ngx_http_brotli_static_module.so";

class NginxProcess {
 public:
  // Starts nginx and waits until it accepts connections. Throws std::runtime_error with the
  // end of its error log.
  NginxProcess(const std::filesystem::path& folder, const std::string& contentType);
  ~NginxProcess();
  NginxProcess(const NginxProcess&) = delete;
  NginxProcess& operator=(const NginxProcess&) = delete;

  // "http://127.0.0.1:PORT"
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool ServesBrotli() const { return servesBrotli_; }
  pid_t pid() const { return pid_; }  // the master; the workers are its children

 private:
  bool TryStart(const std::filesystem::path& folder, const std::string& contentType, int port);
  void Stop();

  pid_t pid_ = -1;
  int port_ = -1;
  bool servesBrotli_ = false;
};

}  // namespace tovrik::bench
