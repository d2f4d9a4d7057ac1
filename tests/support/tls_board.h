#pragma once
// nginx serving https on 127.0.0.1 with a certificate for that address alone, signed by a CA
// made for the test with the openssl command, its own page or a board's it stands before. The test
// trusts the CA by naming its file in FetchLimits::caBundle; the machine's own store never holds
// it.

#include <memory>
#include <string>

#include "tests/support/nginx_process.h"
#include "tests/support/temp_folder.h"

namespace tovrik::test {

// A CA (ca.pem) and a certificate it signs for IP:127.0.0.1 alone (server.pem, server.key)
// made in `folder` with the openssl command; false when the command fails.
bool MakeTestCertificates(const std::string& folder);

// Every page it serves.
inline constexpr const char* kTlsBoardPage = "<p>日時</p><p>7</p><p>x</p>";

class TlsBoard {
 public:
  // Whether the handshake offers HTTP/2 beside HTTP/1.1.
  enum class Protocols { Http1Only, Http2 };

  // Throws std::runtime_error when the certificates cannot be made or nginx cannot start.
  TlsBoard();
  // Every request passed on to the board at `upstreamUrl` ("http://127.0.0.1:PORT") and its
  // answer passed back as it comes, so that a board of the test's own is met over https.
  TlsBoard(const std::string& upstreamUrl, Protocols protocols);

  // "https://127.0.0.1:PORT", the name its certificate is for.
  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(nginx_->port()); }
  // The same server under a name its certificate is not for.
  std::string OtherNameUrl() const { return "https://localhost:" + std::to_string(nginx_->port()); }
  // The test CA's certificate alone, for as long as the board lives.
  const char* CaFile() const { return caFile_.c_str(); }

 private:
  // Starts nginx with `location`'s directives for every path.
  void Start(const std::string& listen, const std::string& location);

  TempFolder folder_;
  std::string caFile_ = (folder_.path() / "ca.pem").string();
  std::unique_ptr<NginxProcess> nginx_;
};

}  // namespace tovrik::test
