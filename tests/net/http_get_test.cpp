/*
 * Drives HttpGet through its successes, limits and failures, with tests owning the servers they
 * fetch from. Ordinary answers come from LocalServer through cpp-httplib handlers, while answers
 * that stall, break off or trickle come from HostileServer, which plays a script. ShortLimits
 * gives the limits that tests use as they are or adjust, and ExpectTransferError checks that a
 * failure names both the address and the reason. The timing tests rest on the gap between a
 * server's pace and these limits, so the two have to change together.
 */
#include "tests/support/http_get.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/compressed.h"
#include "tests/support/hostile_server.h"
#include "tests/support/local_server.h"
#include "text/page_decoding.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;
using test::Deflate;
using test::Gzip;
using test::HostileServer;
using test::HttpGet;
using test::LocalServer;
using test::RefusingPort;
using test::SendThenClose;
using test::SendThenHold;
using testing::AllOf;
using testing::HasSubstr;

FetchLimits ShortLimits() {
  FetchLimits limits;
  limits.connectTimeout = 2s;
  // Several tests expect the text "300 ms" in the error, so a new value here needs those strings
  // changed too.
  limits.stallTimeout = 300ms;
  // Far below the default two minutes, so a broken stall limit fails in seconds.
  limits.totalTimeout = 2s;
  // 65,536 bytes, well above the largest body fetched under unchanged limits, the 2,011-byte page
  // of the decompression test.
  limits.maxBodyBytes = std::size_t{64} * 1024;
  return limits;
}

// The failure must name the address as well as what went wrong.
void ExpectTransferError(const std::string& url, const FetchLimits& limits,
                         const std::string& reason) {
  // Only TransferError is caught: another exception type escapes the helper and fails the test.
  try {
    HttpGet(url, limits);
    ADD_FAILURE() << "no TransferError for " << url;
  } catch (const TransferError& error) {
    // The quotes around the address make the match whole: an error about "/hop/60" would not pass
    // for "/hop/6".
    EXPECT_THAT(error.what(), AllOf(HasSubstr("\"" + url + "\""), HasSubstr(reason)));
  }
}

// `headers` is either empty or ends in CRLF, because Content-Length follows it directly. The
// length counts the body as sent, so for a compressed body it is the packed size.
std::string RawResponse(const std::string& headers, const std::string& body) {
  return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// /status/404 answers with status 404 and "body of 404", so a test can tell from the body alone
// which request was answered. The server is built straight in the caller's variable, with no copy
// or move.
LocalServer StatusServer() {
  return LocalServer([](httplib::Server& http) {
    http.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      response.status = std::stoi(request.matches[1]);
      response.set_content("body of " + std::string(request.matches[1]), "text/plain");
    });
    http.Get("/empty",
             [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
  });
}

bool LibcurlIsLoaded() {
  // RTLD_NOLOAD only asks: it gives a handle when the library is already in the process and null
  // otherwise, so the check does not load what it looks for.
  void* library = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) return false;
  // A successful dlopen adds a reference even with RTLD_NOLOAD; this gives it back.
  dlclose(library);
  return true;
}

// The program starts without libcurl's libraries. The check runs in a fresh process of this
// program, which has fetched nothing before it.
TEST(HttpGet, LoadsLibcurlOnTheFirstFetch) {
  // The "threadsafe" style runs the program anew for the child. A plain fork would inherit libcurl
  // from any test that had already fetched in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells the cases apart: 1 when libcurl was there too early, 2 when the fetch did
  // not give 200 or left libcurl unloaded, 0 when all held.
  EXPECT_EXIT(
      {
        if (LibcurlIsLoaded()) {
          std::fputs("libcurl was loaded before any fetch\n", stderr);
          std::exit(1);
        }
        const LocalServer server = StatusServer();
        const bool fetched = HttpGet(server.BaseUrl() + "/status/200", ShortLimits()).status == 200;
        std::exit(fetched && LibcurlIsLoaded() ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

TEST(HttpGet, ReturnsEveryFinalStatusWithItsBody) {
  const LocalServer server = StatusServer();
  // Values on both sides of the 2xx range: an error status is a result here, not an exception. The
  // 300 carries no Location, so there is nothing to follow and it comes back as final.
  for (const long status : {200L, 201L, 299L, 300L, 404L, 500L, 503L}) {
    const HttpResponse response =
        HttpGet(server.BaseUrl() + "/status/" + std::to_string(status), ShortLimits());
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, "body of " + std::to_string(status));
    EXPECT_EQ(response.contentType, "text/plain");
  }
}

// 1xx answers are interim by the protocol: a server that ends on one sent no final response.
TEST(HttpGet, StatusBelow200IsNoFinalResponse) {
  const LocalServer server = StatusServer();
  // 199 is the last value below the boundary; the test above covers 200, the first one accepted.
  EXPECT_THROW(HttpGet(server.BaseUrl() + "/status/199", ShortLimits()), TransferError);
}

TEST(HttpGet, EmptyBodyIsEmpty) {
  const LocalServer server = StatusServer();
  const HttpResponse response = HttpGet(server.BaseUrl() + "/empty", ShortLimits());
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "");
}

TEST(HttpGet, BodyComesBackByteForByte) {
  std::string bytes;
  // The very first byte is NUL, so any step that treated the body as a C string would return it
  // empty.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // The handlers hold `bytes` by reference, so it is declared before the server and destroyed
  // after it.
  const LocalServer server([&bytes](httplib::Server& http) {
    http.Get("/bytes", [&bytes](const httplib::Request&, httplib::Response& response) {
      response.set_content(bytes, "application/octet-stream");
    });
  });
  EXPECT_EQ(HttpGet(server.BaseUrl() + "/bytes", ShortLimits()).body, bytes);
}

TEST(HttpGet, ShiftJisPageDecodesToJapanese) {
  const LocalServer server([](httplib::Server& http) {
    http.Get("/bbs", [](const httplib::Request&, httplib::Response& response) {
      // In Shift_JIS 93 FA is 日 and 8E 9E is 時.
      response.set_content("<td>\x93\xfa\x8e\x9e</td>", "text/html; charset=Shift_JIS");
    });
  });
  const HttpResponse response = HttpGet(server.BaseUrl() + "/bbs", ShortLimits());
  // The charset parameter has to survive, since DecodePage is given this header value along with
  // the body.
  EXPECT_EQ(response.contentType, "text/html; charset=Shift_JIS");
  EXPECT_EQ(DecodePage(response.body, response.contentType), u"<td>日時</td>");
}

TEST(HttpGet, DecompressesGzipAndDeflate) {
  const std::string page = "<p>\xc6\xfc\xbb\xfe</p>" + std::string(2000, 'x');
  for (const auto& [encoding, body] :
       {std::pair{"gzip", Gzip(page)}, std::pair{"deflate", Deflate(page)}}) {
    // The server sends prepared bytes, so the body is compressed exactly once, by the test, and
    // Content-Length matches the packed form. HttpGet must return the longer, unpacked page.
    const HostileServer server(
        SendThenClose(RawResponse(std::string("Content-Encoding: ") + encoding + "\r\n", body)));
    EXPECT_EQ(HttpGet(server.BaseUrl() + "/", ShortLimits()).body, page) << encoding;
  }
}

TEST(HttpGet, StallTimeoutCountsSilenceNotTheWholeTransfer) {
  const LocalServer server([](httplib::Server& http) {
    http.Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
      // Not text/*, or cpp-httplib would compress the chunks and hold them back.
      const char* type = "application/octet-stream";
      // Ten bytes 50 ms apart take about 500 ms: longer than the 300 ms stall limit as a whole,
      // though each gap is well within it, and short of the 2 s total.
      response.set_chunked_content_provider(type, [](size_t sent, httplib::DataSink& sink) {
        // `sent` is the offset reached so far; with one byte written per call, 10 means ten calls
        // have delivered.
        if (sent == 10) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(50ms);
        sink.write("x", 1);
        return true;
      });
    });
  });
  EXPECT_EQ(HttpGet(server.BaseUrl() + "/trickle", ShortLimits()).body, "xxxxxxxxxx");
}

// A server that sends `reply` a byte at a time, `gap` apart.
test::HostileServer Trickling(std::string reply, std::chrono::milliseconds gap) {
  // The script owns its copy of the reply, because it runs after the caller's argument is gone.
  return test::HostileServer([reply = std::move(reply), gap](test::HostilePeer& peer) {
    for (const char& byte : reply) {
      // The first false from Send or Wait ends the reply early. The gap follows each byte, so the
      // first one goes out without delay.
      if (!peer.Send({&byte, 1}) || !peer.Wait(gap)) return;
    }
  });
}

// Header bytes are life on the line as much as body bytes; silence past the limit fails within
// a second of it, whatever the server's pace before.
TEST(HttpGet, EveryByteCountsAgainstTheStallLimit) {
  FetchLimits limits = ShortLimits();
  // Out of the way, so that only the stall limit can end a fetch: at 40 ms a byte, the usual 2 s
  // would be used up after some 50 bytes.
  limits.totalTimeout = 60s;
  // Its status line alone takes longer than the stall limit.
  const auto lively = Trickling(test::HttpReply("text/plain", "ok"), 40ms);
  EXPECT_EQ(HttpGet(lively.BaseUrl() + "/", limits).body, "ok");

  // One byte arrives at once, then 1 s of silence outlasts the 300 ms limit before the second.
  const auto slow = Trickling(test::HttpReply("text/plain", "ok"), 1s);
  const auto start = std::chrono::steady_clock::now();
  ExpectTransferError(slow.BaseUrl() + "/", limits, "no data arrived for 300 ms");
  // The bound is 1.3 s, far from the 60 s total, so a failure by the wrong limit cannot pass.
  EXPECT_LT(std::chrono::steady_clock::now() - start, limits.stallTimeout + 1s);
}

// libcurl starts its own total again at each redirect; ours runs from the transfer's start.
TEST(HttpGet, TheTotalLimitHoldsAcrossASlowRedirectChain) {
  // Every request gets the same answer after 400 ms, so the chain never ends by itself. Closing
  // the connection makes each hop start the script again.
  const test::HostileServer hops([](test::HostilePeer& peer) {
    if (peer.Wait(400ms)) {
      peer.Send(
          "HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n"
          "Connection: close\r\n\r\n");
    }
  });
  FetchLimits limits = ShortLimits();
  // Each hop's 400 ms of silence stays under this, and 50 redirects would take 20 s, so the 1500
  // ms total is reached first, during the fourth hop. A total restarted at each hop would never
  // run out.
  limits.stallTimeout = 1s;
  limits.totalTimeout = 1500ms;
  limits.maxRedirects = 50;
  const auto start = std::chrono::steady_clock::now();
  ExpectTransferError(hops.BaseUrl() + "/", limits, "took longer than 1500 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - start, limits.totalTimeout + 1s);
}

TEST(HttpGet, FollowsRedirectsUpToTheLimit) {
  const LocalServer server([](httplib::Server& http) {
    http.Get(R"(/hop/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      // The number counts the redirects still to come: /hop/5 passes 4, 3, 2 and 1 before /hop/0
      // answers, with 302 from odd numbers and 301 from even ones.
      const int left = std::stoi(request.matches[1]);
      if (left == 0) {
        response.set_content("arrived", "text/html; charset=EUC-JP");
      } else {
        response.set_redirect("/hop/" + std::to_string(left - 1), left % 2 ? 302 : 301);
      }
    });
  });
  FetchLimits limits = ShortLimits();
  limits.maxRedirects = 5;
  // Five redirects under a limit of five: the limit itself is still allowed, and the content type
  // is the last answer's.
  const HttpResponse response = HttpGet(server.BaseUrl() + "/hop/5", limits);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "arrived");
  EXPECT_EQ(response.contentType, "text/html; charset=EUC-JP");

  ExpectTransferError(server.BaseUrl() + "/hop/6", limits, "redirect");
  // Zero means that no redirect is followed, not that there is no limit; the 302 becomes an error
  // instead of a response.
  limits.maxRedirects = 0;
  ExpectTransferError(server.BaseUrl() + "/hop/1", limits, "redirect");
}

TEST(HttpGet, RefusesRedirectsToOtherSchemes) {
  for (const char* target : {"ftp://127.0.0.1/page", "file:///etc/hostname", "gopher://x/"}) {
    const LocalServer server([target](httplib::Server& http) {
      http.Get("/away", [target](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(target);
      });
    });
    // The first address is plain http, so the scheme has to be checked again for the redirect's
    // target. The error still names the address that was asked for, not the target.
    ExpectTransferError(server.BaseUrl() + "/away", ShortLimits(), "not supported");
  }
}

TEST(HttpGet, RejectsAddressesItCannotUse) {
  // An address without a scheme is refused too, though libcurl left to itself would guess one.
  for (const char* url : {"", "ftp://127.0.0.1/", "file:///etc/hostname", "127.0.0.1/bbs",
                          "http://", "http://exa mple/"}) {
    EXPECT_THROW(HttpGet(url, ShortLimits()), TransferError) << url;
  }
  ExpectTransferError("ftp://127.0.0.1/", ShortLimits(), "not supported");
}

TEST(HttpGet, RefusedConnectionIsATransferError) {
  const RefusingPort port;
  ExpectTransferError(port.BaseUrl() + "/bbs", ShortLimits(), "connect");
}

TEST(HttpGet, SilentServerTimesOut) {
  // The same reason is expected at three stages: before any byte, after complete headers, and
  // after 3 of 10 body bytes. What arrived before the silence is not returned as a short page.
  const std::string noData = "no data arrived for 300 ms";
  const HostileServer silent(SendThenHold(""));
  ExpectTransferError(silent.BaseUrl() + "/", ShortLimits(), noData);

  const HostileServer headersOnly(SendThenHold("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"));
  ExpectTransferError(headersOnly.BaseUrl() + "/", ShortLimits(), noData);

  const HostileServer partBody(SendThenHold("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"));
  ExpectTransferError(partBody.BaseUrl() + "/", ShortLimits(), noData);
}

TEST(HttpGet, ConnectionCutMidBodyIsATransferError) {
  // Three cuts: 14 of 100 promised bytes, a chunked body without its closing zero-length chunk,
  // and headers without the blank line that ends them. The wording may differ between them, so
  // only the type is checked.
  for (const char* reply : {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this much",
                            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
                            "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n"}) {
    const HostileServer cut(SendThenClose(reply));
    EXPECT_THROW(HttpGet(cut.BaseUrl() + "/", ShortLimits()), TransferError) << reply;
  }
}

TEST(HttpGet, OversizedBodyIsATransferError) {
  FetchLimits limits = ShortLimits();
  limits.maxBodyBytes = 1000;
  // One byte over the limit, to pin the boundary together with the 1000-byte body that passes at
  // the end.
  const std::string tooBig(1001, 'x');
  const LocalServer server([&tooBig](httplib::Server& http) {
    http.Get("/declared", [&tooBig](const httplib::Request&, httplib::Response& response) {
      response.set_content(tooBig, "application/octet-stream");
    });
    http.Get("/chunked", [&tooBig](const httplib::Request&, httplib::Response& response) {
      // A chunked answer announces no length, so the excess shows only as the body arrives,
      // whereas /declared states 1001 in its headers.
      response.set_chunked_content_provider("application/octet-stream",
                                            [&tooBig](size_t, httplib::DataSink& sink) {
                                              sink.write(tooBig.data(), tooBig.size());
                                              sink.done();
                                              return true;
                                            });
    });
  });
  ExpectTransferError(server.BaseUrl() + "/declared", limits, "size");
  ExpectTransferError(server.BaseUrl() + "/chunked", limits, "larger than 1000 bytes");

  // Small on the wire, too big once unpacked.
  const HostileServer bomb(
      SendThenClose(RawResponse("Content-Encoding: gzip\r\n", Gzip(std::string(100'000, 'x')))));
  // The 100,000 bytes count after unpacking; the packed size in Content-Length gives no warning.
  ExpectTransferError(bomb.BaseUrl() + "/", limits, "larger than 1000 bytes");

  const std::string exactly(1000, 'x');
  const HostileServer fits(SendThenClose(RawResponse("", exactly)));
  EXPECT_EQ(HttpGet(fits.BaseUrl() + "/", limits).body, exactly);
}

}  // namespace
}  // namespace tovrik
