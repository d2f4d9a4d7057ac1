// Which content coding the board and its export behind Debian's nginx choose for the same
// Accept-Encoding. They agree on what browsers and libcurl send; the last five rows are where
// they differ, as the manual page says: nginx takes Brotli whenever it is not refused, and
// knows neither "*" nor "x-gzip".

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "tests/board/exported_nginx.h"
#include "tests/support/board_process.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/nginx_process.h"
#include "tests/support/temp_folder.h"

namespace tovrik {
namespace {

constexpr std::string_view kList =
    "/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=1&type=date&first=1";

std::string CodingOf(const std::string& baseUrl, const std::string& acceptEncoding) {
  httplib::Client client(baseUrl);
  client.set_decompress(false);
  const httplib::Result result =
      client.Get(std::string(kList), {{"Accept-Encoding", acceptEncoding}});
  if (!result || result->status != 200) return "(no page)";
  const std::string coding = result->get_header_value("Content-Encoding");
  return coding.empty() ? "identity" : coding;
}

struct CodingCase {
  std::string acceptEncoding;
  std::string board;
  std::string nginx;
};

TEST(NginxCoding, ChoosesTheContentCodingAsTheBoardDoesOrAsTheManualPageSays) {
  if (!test::NginxHasBrotliStatic()) GTEST_SKIP() << "no brotli_static module for nginx";
  const test::TempFolder folder;
  const test::ListeningBoard board;
  const test::NginxProcess nginx(
      folder.path(), [&](int port) { return test::ExportedHttpBlock(folder.path(), port); });
  const CodingCase cases[] = {
      {"", "identity", "identity"},
      {"gzip", "gzip", "gzip"},
      {"br", "br", "br"},
      {"gzip, br", "br", "br"},
      {"gzip, deflate, br", "br", "br"},
      {"identity", "identity", "identity"},
      {"GZIP", "gzip", "gzip"},
      {"BR", "br", "br"},
      {"deflate", "identity", "identity"},
      {"zstd, br", "br", "br"},
      {"br;q=0, gzip", "gzip", "gzip"},
      {"gzip;q=0", "identity", "identity"},
      {"gzip;q=0, br;q=0", "identity", "identity"},
      {"gzip;q=0.5, br;q=0.8", "br", "br"},
      {"br;q=0.5, gzip", "gzip", "br"},
      {"*", "br", "identity"},
      {"*, br;q=0", "gzip", "identity"},
      {"*;q=0.1, identity;q=0", "br", "identity"},
      {"x-gzip", "gzip", "identity"},
  };
  for (const CodingCase& coding : cases) {
    SCOPED_TRACE("Accept-Encoding: " + coding.acceptEncoding);
    EXPECT_EQ(CodingOf(test::LoopbackUrl(board.port()), coding.acceptEncoding), coding.board);
    EXPECT_EQ(CodingOf(nginx.BaseUrl(), coding.acceptEncoding), coding.nginx);
  }
}

}  // namespace
}  // namespace tovrik
