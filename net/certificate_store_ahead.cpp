/*
 * Makes libcurl build its certificate store early by starting an https transfer to a listener in
 * this same process. MultiWithCertificateStore opens the listener, puts an easy handle on a new
 * multi handle and lets RunUntilHello drive both ends until the client's first TLS bytes arrive.
 * The listener never answers, so the handshake is abandoned there, and the multi handle goes to
 * the caller. Failures in these steps give a null handle.
 */
#include "net/certificate_store_ahead.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace tovrik {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one socket and closes it on destruction or when reset replaces it; a negative value means
// there is none. Copying is barred, as two owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return descriptor_; }
  void reset(int descriptor) {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = descriptor;
  }

 private:
  int descriptor_;
};

struct EasyDeleter {
  void operator()(CURL* easy) const { Curl().easy_cleanup(easy); }
};

// Listening on 127.0.0.1, a port of the system's choice; 0 when it cannot.
int ListenOnLoopback(const Descriptor& listener) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  // The port is left at 0 for bind to choose, and getsockname then writes the chosen one back into
  // `address`. A listener whose socket could not be made is caught by the first test.
  if (listener.get() < 0 || bind(listener.get(), generic, length) != 0 ||
      listen(listener.get(), 1) != 0 || getsockname(listener.get(), generic, &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

// Runs the transfer until its first bytes reach the listener: libcurl has then set up the
// connection's TLS, the store included.
bool RunUntilHello(CURLM* multi, const Descriptor& listener, Clock::time_point deadline) {
  const CurlLibrary& curl = Curl();
  Descriptor accepted(-1);
  while (Clock::now() < deadline) {
    int running = 0;
    // No running transfer means it ended before its first bytes arrived, so no store can be
    // counted on.
    if (curl.multi_perform(multi, &running) != CURLM_OK || running == 0) return false;
    // Waits on the listener until a connection is accepted, then on the accepted socket, where
    // readable means the hello has come.
    curl_waitfd awaited{accepted.get() >= 0 ? accepted.get() : listener.get(), CURL_WAIT_POLLIN, 0};
    // The wait is capped at 100 ms so that the deadline is looked at again; it also ends for
    // libcurl's own sockets, and then revents is 0 and the loop lets libcurl go on.
    if (curl.multi_poll(multi, &awaited, 1, 100, nullptr) != CURLM_OK) return false;
    if (awaited.revents == 0) continue;
    if (accepted.get() >= 0) return true;
    accepted.reset(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (accepted.get() < 0) return false;
  }
  return false;
}

}  // namespace

CURLcode UseBundleAlone(CURL* easy) {
  const char* bundle = nullptr;
  // Without a known bundle the folder setting stays, as it may be the only source of certificates.
  if (Curl().easy_getinfo(easy, CURLINFO_CAINFO, &bundle) != CURLE_OK || bundle == nullptr) {
    return CURLE_OK;
  }
  return Curl().easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
}

MultiHandle MultiWithCertificateStore(std::chrono::milliseconds limit) {
  // Taken before Curl(), so that time spent loading libcurl counts against the limit.
  const auto deadline = Clock::now() + limit;
  const CurlLibrary& curl = Curl();
  if (!curl.opensslBackend) return nullptr;
  const Descriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int port = ListenOnLoopback(listener);
  MultiHandle multi(curl.multi_init());
  // Declared after `multi`, so the easy handle is cleaned up before the multi handle on every
  // return.
  const std::unique_ptr<CURL, EasyDeleter> easy(curl.easy_init());
  if (port == 0 || !multi || !easy) return nullptr;
  // Verified as every transfer is, so that libcurl keeps the store it builds for them.
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
  if (curl.easy_setopt(easy.get(), CURLOPT_URL, url.c_str()) != CURLE_OK ||
      curl.easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L) != CURLE_OK ||
      UseBundleAlone(easy.get()) != CURLE_OK ||
      curl.multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
    return nullptr;
  }
  const bool built = RunUntilHello(multi.get(), listener, deadline);
  // Removed unfinished, its connection is closed, not kept; the store stays with the handle.
  curl.multi_remove_handle(multi.get(), easy.get());
  return built ? std::move(multi) : nullptr;
}

}  // namespace tovrik
