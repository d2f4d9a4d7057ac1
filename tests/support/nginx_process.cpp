#include "tests/support/nginx_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/loopback_socket.h"

extern char** environ;

namespace tovrik::test {
namespace {

constexpr int kWorkers = 4;
// Room for the load benchmark's slow clients beside its load.
constexpr int kWorkerConnections = 4096;
// Counts for each attempt, so five attempts that all time out take about 25 seconds before the
// constructor throws.
constexpr auto kStartTimeLimit = std::chrono::seconds(5);

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

bool Accepts(int port) {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = Loopback(port);
  // The completed handshake is the whole test; the socket is closed again without a request being
  // sent.
  const bool connected =
      sock >= 0 && connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (sock >= 0) close(sock);
  return connected;
}

// Debian's nginx keeps its temporary files under /var/lib/nginx, which only root may write;
// every path goes into the folder so that nginx runs for any user. Debian's modules name their
// files relative to its own prefix, which therefore stays.
std::string Configuration(const std::filesystem::path& folder, const std::string& httpBlock) {
  const std::string f = folder.string();
  std::ostringstream conf;
  conf << "include /etc/nginx/modules-enabled/*.conf;\n"
       << "worker_processes " << kWorkers << ";\n"
       << "daemon off;\n"
       << "pid " << f << "/nginx.pid;\n"
       << "error_log " << f << "/error.log;\n"
       << "events { worker_connections " << kWorkerConnections << "; }\n"
       << "http {\n"
       // Only what reaches an upstream is logged, background updates of the cache included,
       // so that serving files costs no log line.
       << "  log_subrequest on;\n"
       << "  log_format upstream '$upstream_cache_status $upstream_status $request_uri';\n"
       << "  access_log " << f << "/upstream.log upstream if=$upstream_addr;\n"
       << "  client_body_temp_path " << f << "/body;\n"
       << "  proxy_temp_path " << f << "/proxy;\n"
       << "  fastcgi_temp_path " << f << "/fastcgi;\n"
       << "  uwsgi_temp_path " << f << "/uwsgi;\n"
       << "  scgi_temp_path " << f << "/scgi;\n"
       << httpBlock << "}\n";
  return conf.str();
}

std::string ErrorLogEnd(const std::filesystem::path& folder) {
  std::ifstream log(folder / "error.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // Only the tail goes into the exception: of a 2500-byte log the first 500 bytes are dropped. A
  // log that cannot be opened gives an empty string.
  constexpr std::size_t kShown = 2000;
  return text.size() > kShown ? text.substr(text.size() - kShown) : text;
}

}  // namespace

bool NginxHasBrotliStatic() { return std::filesystem::exists(kNginxBrotliModule); }

NginxProcess::NginxProcess(const std::filesystem::path& folder,
                           const std::function<std::string(int port)>& httpBlock) {
  // Started by root, nginx runs its workers as nobody, and mkdtemp makes a folder for its owner
  // alone.
  std::filesystem::permissions(
      folder,
      std::filesystem::perms::others_read | std::filesystem::perms::others_exec |
          std::filesystem::perms::group_read | std::filesystem::perms::group_exec,
      std::filesystem::perm_options::add);
  constexpr int kAttempts = 5;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int port = FreeLoopbackPort();
    if (TryStart(folder, httpBlock(port), port)) {
      folder_ = folder;
      return;
    }
  }
  throw std::runtime_error("NginxProcess: nginx did not start:\n" + ErrorLogEnd(folder));
}

NginxProcess::~NginxProcess() { Stop(); }

std::vector<std::string> NginxProcess::UpstreamRequests() const {
  std::ifstream log(folder_ / "upstream.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

bool NginxProcess::TryStart(const std::filesystem::path& folder, const std::string& httpBlock,
                            int port) {
  const std::filesystem::path conf = folder / "nginx.conf";
  // The temporary stream closes at the end of this statement, so the configuration is complete on
  // disk before nginx is spawned.
  std::ofstream(conf) << Configuration(folder, httpBlock);
  const std::string confText = conf.string();
  const std::string errorLog = (folder / "error.log").string();
  // The array points into confText and errorLog, which must therefore outlive the spawn. "-e"
  // sends errors from before the configuration is read to the same log.
  char* argv[] = {const_cast<char*>(kNginxProgram),    const_cast<char*>("-c"),
                  const_cast<char*>(confText.c_str()), const_cast<char*>("-e"),
                  const_cast<char*>(errorLog.c_str()), nullptr};
  // posix_spawn returns the error number itself instead of setting errno.
  const int error = posix_spawn(&pid_, kNginxProgram, nullptr, nullptr, argv, environ);
  if (error != 0) {
    throw std::runtime_error(std::string("NginxProcess: cannot start ") + kNginxProgram + ": " +
                             std::strerror(error));
  }
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    // WNOHANG gives 0 while the child runs. Once it is reaped the pid must be forgotten, or Stop
    // could signal an unrelated process that was given the same number.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {  // it ended: most likely the port was taken
      pid_ = -1;
      return false;
    }
    if (Accepts(port)) {
      port_ = port;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Stop();
  return false;
}

void NginxProcess::Stop() {
  // Makes a repeated call harmless, such as the destructor's after the child was already reaped.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);  // the master stops its workers
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace tovrik::test
