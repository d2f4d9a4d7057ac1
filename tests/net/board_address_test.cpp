/*
 * Checks the addresses the program asks the board for, first as exact text and then through a real
 * HTTP server. Topic and message ids come in as UTF-16 and go through percent-encoding into a
 * fixed query, so the tests of the encoder and of the two URL builders support each other. The
 * last test closes the circle by decoding such an address on the server's side.
 */
#include "net/board_address.h"

#include <gtest/gtest.h>

#include "tests/support/http_get.h"
#include "tests/support/local_server.h"

namespace tovrik {
namespace {

constexpr std::string_view kBase = "http://board.test:8061";
const std::string kListQuery = "/bbs?.mm=FNNS&action=m&board=1061457&tid=";

TEST(BoardAddress, MessageListForm) {
  EXPECT_EQ(MessageListUrl(kBase, u"1835583bfa1c5a9a"),
            "http://board.test:8061/bbs?.mm=FNNS&action=m&board=1061457&tid=1835583bfa1c5a9a"
            "&sid=1061457&mid=1&type=date&first=1");
  EXPECT_EQ(MessageListUrl(kBase, u"1835583bfa1c5a9a", 81),
            "http://board.test:8061/bbs?.mm=FNNS&action=m&board=1061457&tid=1835583bfa1c5a9a"
            "&sid=1061457&mid=1&type=date&first=81");
}

TEST(BoardAddress, MessageForm) {
  EXPECT_EQ(MessageUrl(kBase, u"1835583bfa1c5a9a", u"12345"),
            "http://board.test:8061/bbs?.mm=FNNS&action=m&board=1061457&tid=1835583bfa1c5a9a"
            "&sid=1061457&mid=12345");
}

// An `&` left bare would start a new key and a `#` would cut off the rest as a fragment. Encoded,
// `x&mid=9` becomes `x%26mid%3D9` and stays one value of `tid`.
TEST(BoardAddress, OddValuesCannotAddQueryKeys) {
  EXPECT_EQ(MessageUrl(kBase, u"x&mid=9", u"1#top"),
            std::string(kBase) + kListQuery + "x%26mid%3D9&sid=1061457&mid=1%23top");
  EXPECT_EQ(MessageListUrl(kBase, u"a b?c=d"),
            std::string(kBase) + kListQuery + "a%20b%3Fc%3Dd&sid=1061457&mid=1&type=date&first=1");
}

// The paths appended to the base begin with a slash, so one at its end would be doubled.
TEST(BoardAddress, BoardBaseIsAnHttpHostWithoutTrailingSlash) {
  EXPECT_TRUE(BoardBase.starts_with("http://") || BoardBase.starts_with("https://")) << BoardBase;
  EXPECT_FALSE(BoardBase.ends_with("/")) << BoardBase;
}

struct EncodeCase {
  std::u16string value;
  std::string encoded;
};

TEST(PercentEncode, EncodesEveryByteOutsideTheUnreservedSet) {
  const EncodeCase cases[] = {
      {u"", ""},
      {u"ABCXYZabcxyz0189-._~", "ABCXYZabcxyz0189-._~"},
      {u"&=?# ", "%26%3D%3F%23%20"},
      {u"%+/;:@!*'()[]\"<>", "%25%2B%2F%3B%3A%40%21%2A%27%28%29%5B%5D%22%3C%3E"},
      {u"為替", "%E7%82%BA%E6%9B%BF"},
      {u"ドル円", "%E3%83%89%E3%83%AB%E5%86%86"},
      {u"\U0001F600", "%F0%9F%98%80"},
      {std::u16string(1, u'\0'), "%00"},
      {u"\r\n\x7f", "%0D%0A%7F"},
      // A lone surrogate has no UTF-8 form; it goes as U+FFFD.
      {std::u16string{u'a', char16_t{0xD800}, u'b'}, "a%EF%BF%BDb"},
      {std::u16string{char16_t{0xDC00}}, "%EF%BF%BD"},
  };
  for (const EncodeCase& c : cases) EXPECT_EQ(PercentEncode(c.value), c.encoded) << c.encoded;
}

// A real server reads back exactly the values that went in.
TEST(BoardAddress, ServerReadsTheValuesBack) {
  // Declared before the server, whose handler writes to them by reference, so they outlive it.
  std::string topic, message, keys;
  const test::LocalServer server([&](httplib::Server& http) {
    http.Get("/bbs", [&](const httplib::Request& request, httplib::Response& response) {
      topic = request.get_param_value("tid");
      message = request.get_param_value("mid");
      // httplib keeps the parameters in a multimap, sorted by key and with repeats kept. Had the
      // `&sid=0` inside the topic leaked out, `sid,` would appear twice.
      for (const auto& [key, value] : request.params) keys += key + ",";
      response.set_content("ok", "text/plain");
    });
  });
  const HttpResponse response =
      test::HttpGet(MessageUrl(server.BaseUrl(), u"ドル円&sid=0 #x", u"42?"), FetchLimits{});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(topic, "ドル円&sid=0 #x");
  EXPECT_EQ(message, "42?");
  EXPECT_EQ(keys, ".mm,action,board,mid,sid,tid,");
}

}  // namespace
}  // namespace tovrik
