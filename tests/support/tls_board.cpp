/*
 * Makes fresh certificates in the board's folder, then runs nginx on them. Both constructors go
 * through Start and differ only in the words after the listen address and in what the location
 * does. The certificates must exist before nginx starts, since its configuration names them, and
 * they are made once even if several ports are tried.
 */
#include "tests/support/tls_board.h"

#include <cstdlib>
#include <stdexcept>

namespace tovrik::test {
bool MakeTestCertificates(const std::string& f) {
  // The CA comes first because its key signs the server's request; the extension file adds the
  // address that clients check the certificate against.
  const std::string commands =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2"
      " -subj '/CN=tovrik test CA' -addext 'basicConstraints=critical,CA:TRUE'"
      " -addext 'keyUsage=critical,keyCertSign' -keyout " +
      f + "/ca.key -out " + f +
      "/ca.pem && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
      " -subj /CN=127.0.0.1 -keyout " +
      f + "/server.key -out " + f +
      "/server.csr && printf 'subjectAltName=IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > " +
      f + "/server.ext && openssl x509 -req -in " + f + "/server.csr -CA " + f + "/ca.pem -CAkey " +
      f + "/ca.key -CAcreateserial -days 2 -extfile " + f + "/server.ext -out " + f +
      "/server.pem && chmod 644 " + f + "/*";
  // The parentheses put the whole chain under one redirection, and && makes the first failure its
  // status.
  return std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0;
}

// The page stands inside a quoted nginx string, so it must hold no double quote.
TlsBoard::TlsBoard() { Start(" ssl", std::string("return 200 \"") + kTlsBoardPage + "\";"); }

TlsBoard::TlsBoard(const std::string& upstreamUrl, Protocols protocols) {
  // Unbuffered, and a connection upstream for each request, so that a held answer holds no
  // other.
  Start(protocols == Protocols::Http2 ? " ssl http2" : " ssl",
        "proxy_pass " + upstreamUrl + "; proxy_buffering off; proxy_read_timeout 120s;");
}

void TlsBoard::Start(const std::string& listen, const std::string& location) {
  const std::string f = folder_.path().string();
  if (!MakeTestCertificates(f)) {
    throw std::runtime_error("the openssl command could not make the test's certificates");
  }
  nginx_ = std::make_unique<NginxProcess>(folder_.path(), [f, listen, location](int port) {
    return "  server {\n    listen 127.0.0.1:" + std::to_string(port) + listen +
           ";\n    access_log off;\n    ssl_certificate " + f +
           "/server.pem;\n    ssl_certificate_key " + f +
           "/server.key;\n    default_type \"text/html; charset=UTF-8\";\n"
           "    location / { " +
           location + " }\n  }\n";
  });
}

}  // namespace tovrik::test
