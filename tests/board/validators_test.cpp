// The board's validators and dates, and its answers to conditional requests, in this process on
// 127.0.0.1; and the entity tags of a data folder as it is read again and after a restart.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "board/pages/sample_board.h"
#include "board/server/answer.h"
#include "board/server/http_date.h"
#include "board/server/http_server.h"
#include "tests/board/raw_connection.h"

namespace tovrik {
namespace {

// Asks for the first list page of the topic, which ListPage() returns as `lists[0]`, so tags taken
// from there can be compared with what the server sends for this target.
constexpr std::string_view kList =
    "/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=1&type=date&first=1";
// `mid` counts from 1 and the stored messages from 0, so this is the page held in `messages[2]`.
constexpr std::string_view kMessage =
    "/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=3";
// Differs from kList in the topic alone, so the error it gets comes from the topic and not from
// the shape of the query.
constexpr std::string_view kNoTopic =
    "/bbs?.mm=FNNS&action=m&board=1061457&tid=nosuch&sid=1061457&mid=1&type=date&first=1";
// A time well before now, as a file's modification time.
constexpr std::time_t kModified = 1'780'000'000;

std::time_t Now() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

// Breaks the time down in UTC, as HTTP dates need. The string takes its length from strftime's
// result, which is 0 when the text and its terminator do not fit in the 64 bytes, so too long a
// format gives an empty string.
std::string Formatted(std::time_t time, const char* format) {
  std::tm fields{};
  gmtime_r(&time, &fields);
  char text[64];
  return {text, std::strftime(text, sizeof text, format, &fields)};
}

// Builds the pages twice from equal inputs: one copy stays here for the tests to read expected
// tags and bodies from, the other goes to the server. The comparisons rest on both calls giving
// the same pages, so a change to the charset or time of one must be made to the other. googletest
// makes a new fixture for each test, and with it a new server; port 0 lets the system pick a free
// port, read back through port().
class Validators : public testing::Test {
 protected:
  Validators()
      : pages_(StorePages(SampleBoard(), PageCharset::EucJp, kModified)),
        server_(StorePages(SampleBoard(), PageCharset::EucJp, kModified), "127.0.0.1", 0, 16) {}

  const StoredPage& ListPage() const { return pages_.topics.at("usdjpy").lists[0]; }

  // Opens a fresh connection for each request, so no case depends on what an earlier one left
  // behind. An answer to HEAD may state the length of a body that does not follow, so it has to be
  // read as a head alone. With no answer the test is marked as failed and an empty RawAnswer is
  // returned, which lets the caller's loop go on to its next case.
  test::RawAnswer Ask(const std::string& request) {
    test::RawConnection connection(server_.port());
    EXPECT_TRUE(connection.Send(request));
    const bool head = request.starts_with("HEAD");
    std::optional<test::RawAnswer> answer = head ? connection.ReadHeadOnly() : connection.Read();
    if (!answer) {
      ADD_FAILURE() << "no answer to " << request;
      return {};
    }
    return *answer;
  }

  const StoredBoard pages_;
  const BoardHttpServer server_;
};

// ASSERT_TRUE returns from this helper alone, so a missing or unreadable Date fails the test while
// the caller carries on with its other checks. The margin of a minute either way allows for the
// time between the answer and this check.
void ExpectDateNow(const test::RawAnswer& answer) {
  const std::optional<std::string> date = answer.Field("Date");
  ASSERT_TRUE(date) << answer.head;
  const std::optional<std::time_t> time = ParseHttpDate(*date, Now());
  ASSERT_TRUE(time) << *date;
  EXPECT_LT(std::abs(*time - Now()), 60) << *date;
}

// A strong tag as the board makes them: 24 lower-case hex digits in quotes.
bool IsStrongTag(std::string_view tag) {
  // 26 is the 24 digits and two quotes. The size is tested first, so front(), back() and substr(1,
  // 24) are reached only when there are characters to read. The empty string that the caller puts
  // in place of a missing field gives false, and so does a weak tag, which starts with W.
  return tag.size() == 26 && tag.front() == '"' && tag.back() == '"' &&
         tag.substr(1, 24).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST_F(Validators, EveryPageCarriesItsValidatorsAndLifetimeAndEveryErrorADate) {
  const std::pair<std::string_view, std::string_view> pages[] = {{kList, kListCacheControl},
                                                                 {kMessage, kMessageCacheControl}};
  for (const auto& [target, cacheControl] : pages) {
    // Gathers the tags of six answers, three codings by two methods. Three must remain: fewer
    // would mean that two codings share a tag, more that HEAD and GET disagree.
    std::set<std::string> tags;
    for (const char* coding : {"identity", "gzip", "br"}) {
      SCOPED_TRACE(std::string(target) + " in " + coding);
      const std::string fields = "Accept-Encoding: " + std::string(coding) + "\r\n";
      for (const std::string method : {"GET", "HEAD"}) {
        std::string request = test::GetRequest(target, fields);
        // The request text starts with GET, so replacing its first three characters changes the
        // method and nothing else.
        request.replace(0, 3, method);
        const test::RawAnswer answer = Ask(request);
        EXPECT_EQ(answer.status, 200);
        ExpectDateNow(answer);
        const std::string tag = answer.Field("ETag").value_or("");
        EXPECT_TRUE(IsStrongTag(tag)) << tag;
        tags.insert(tag);
        EXPECT_EQ(answer.Field("Last-Modified"), HttpDate(kModified));
        EXPECT_EQ(answer.Field("Cache-Control"), cacheControl);
        EXPECT_EQ(answer.Field("Vary"), "Accept-Encoding");
      }
    }
    EXPECT_EQ(tags.size(), 3u) << "one tag per coding, the same for GET and HEAD";
  }
  // Five different ways to fail: a topic that is not there, another path, a method that is known
  // but not served, an unknown method, and an HTTP/1.1 request without its Host field. The checks
  // below want only a status of 400 or more, not a particular one.
  const std::string errors[] = {
      test::GetRequest(kNoTopic), test::GetRequest("/"), "POST /bbs HTTP/1.1\r\nHost: a\r\n\r\n",
      "FOO /bbs HTTP/1.1\r\nHost: a\r\n\r\n", "GET /bbs HTTP/1.1\r\n\r\n"};
  for (const std::string& request : errors) {
    SCOPED_TRACE(request);
    const test::RawAnswer answer = Ask(request);
    EXPECT_GE(answer.status, 400);
    ExpectDateNow(answer);
    EXPECT_EQ(answer.Field("Cache-Control"), kErrorCacheControl);
    EXPECT_FALSE(answer.HasField("ETag"));
    EXPECT_FALSE(answer.HasField("Last-Modified"));
  }
}

struct ConditionalCase {
  std::string name;
  std::string method;
  std::string target;
  std::string fields;
  int status;
};

TEST_F(Validators, AnswersConditionalRequestsAsRfc9110Says) {
  const std::string tag = ListPage().Tag(ContentCoding::Identity);
  const std::string gzipTag = ListPage().Tag(ContentCoding::Gzip);
  const std::string at = HttpDate(kModified);
  const std::string before = HttpDate(kModified - 1);
  const std::string after = HttpDate(kModified + 1);
  const std::string list(kList);
  const auto field = [](std::string_view name, std::string_view value) {
    return std::string(name) + ": " + std::string(value) + "\r\n";
  };
  const auto inm = [&](std::string_view value) { return field("If-None-Match", value); };
  const auto ims = [&](std::string_view value) { return field("If-Modified-Since", value); };
  // Several values are picked so that a careless reading would give the other status. 30 February
  // 2027 would roll over to 2 March, a Tuesday as written and later than kModified, so only a
  // check of the day itself yields 200. The wrong weekday is put on a date a week after kModified,
  // which would otherwise give 304. The case without an entity tag strips the quotes from the
  // right tag, and the pairs of fields show which one decides when the two disagree.
  const std::vector<ConditionalCase> cases = {
      {"If-None-Match: its tag", "GET", list, inm(tag), 304},
      {"If-None-Match: another tag", "GET", list, inm("\"0123\""), 200},
      {"If-None-Match: a list holding its tag", "GET", list, inm("\"a\", " + tag + ",\"b\""), 304},
      {"If-None-Match: two fields", "GET", list, inm("\"a\"") + inm(tag), 304},
      {"If-None-Match: *", "GET", list, inm("*"), 304},
      {"If-None-Match: its tag, weak", "GET", list, inm("W/" + tag), 304},
      {"If-None-Match: the gzip tag, identity chosen", "GET", list, inm(gzipTag), 200},
      {"If-None-Match: the gzip tag, gzip chosen", "GET", list,
       inm(gzipTag) + field("Accept-Encoding", "gzip"), 304},
      {"If-None-Match: no entity tag", "GET", list, inm(tag.substr(1, tag.size() - 2)), 200},
      {"If-None-Match: HEAD", "HEAD", list, inm(tag), 304},
      {"If-None-Match: on an unknown topic", "GET", std::string(kNoTopic), inm("*"), 404},
      {"If-Modified-Since: its time", "GET", list, ims(at), 304},
      {"If-Modified-Since: later", "GET", list, ims(after), 304},
      {"If-Modified-Since: a second before", "GET", list, ims(before), 200},
      {"If-Modified-Since: RFC 850", "GET", list,
       ims(Formatted(kModified, "%A, %d-%b-%y %H:%M:%S GMT")), 304},
      {"If-Modified-Since: asctime", "GET", list, ims(Formatted(kModified, "%a %b %e %H:%M:%S %Y")),
       304},
      {"If-Modified-Since: not a date", "GET", list, ims("yesterday"), 200},
      {"If-Modified-Since: 30 February", "GET", list, ims("Tue, 30 Feb 2027 00:00:00 GMT"), 200},
      {"If-Modified-Since: the wrong weekday", "GET", list,
       ims("Mon" + HttpDate(kModified + 86400 * 7).substr(3)), 200},
      {"If-Modified-Since: two dates", "GET", list, ims(at) + ims(at), 200},
      {"If-Modified-Since: HEAD", "HEAD", list, ims(at), 304},
      {"both, the tag does not match", "GET", list, inm("\"0123\"") + ims(after), 200},
      {"both, the tag matches", "GET", list, inm(tag) + ims(before), 304},
      {"If-Match: its tag", "GET", list, field("If-Match", tag), 200},
      {"If-Match: *", "GET", list, field("If-Match", "*"), 200},
      {"If-Match: another tag", "GET", list, field("If-Match", "\"0123\""), 412},
      {"If-Match: its tag, weak", "GET", list, field("If-Match", "W/" + tag), 412},
      {"If-Match fails before If-None-Match", "GET", list, field("If-Match", "\"0123\"") + inm(tag),
       412},
      {"If-Unmodified-Since: a second before", "GET", list, field("If-Unmodified-Since", before),
       412},
      {"If-Unmodified-Since: its time", "GET", list, field("If-Unmodified-Since", at), 200},
      {"If-Unmodified-Since: not a date", "GET", list, field("If-Unmodified-Since", "soon"), 200},
      {"If-Unmodified-Since after a matching If-Match", "GET", list,
       field("If-Match", tag) + field("If-Unmodified-Since", before), 200},
  };
  for (const ConditionalCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string request = test::GetRequest(c.target, c.fields);
    request.replace(0, 3, c.method);
    const test::RawAnswer answer = Ask(request);
    EXPECT_EQ(answer.status, c.status);
    ExpectDateNow(answer);
    if (c.status != 304) continue;
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(answer.Field("ETag").has_value(), true);
    EXPECT_EQ(answer.Field("Cache-Control"), kListCacheControl);
    EXPECT_EQ(answer.Field("Vary"), "Accept-Encoding");
    // These fields must be absent from the 304 even though a 200 for the same page does send
    // Last-Modified; the tag is what names the copy the client holds.
    for (const char* absent :
         {"Content-Length", "Content-Type", "Content-Encoding", "Last-Modified"}) {
      EXPECT_FALSE(answer.HasField(absent)) << absent;
    }
    EXPECT_LE(answer.head.size() + 2, 300u);
  }
}

TEST_F(Validators, KeepsTheConnectionAfterA304) {
  test::RawConnection connection(server_.port());
  const std::string tag = ListPage().Tag(ContentCoding::Identity);
  // Both requests go out in one write, before any answer is read. Stray body bytes after the 304
  // would be taken for the start of the second answer and spoil its status or body.
  ASSERT_TRUE(connection.Send(test::GetRequest(kList, "If-None-Match: " + tag + "\r\n") +
                              test::GetRequest(kMessage)));
  const std::optional<test::RawAnswer> notModified = connection.Read();
  ASSERT_TRUE(notModified);
  EXPECT_EQ(notModified->status, 304);
  EXPECT_EQ(notModified->Field("ETag"), tag);
  const std::optional<test::RawAnswer> next = connection.Read();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
  EXPECT_EQ(next->body, pages_.topics.at("usdjpy").messages[2].In(ContentCoding::Identity));
}

TEST(HttpDate, ReadsTheThreeFormsAndNothingElse) {
  // A fixed present keeps the two-digit years from changing meaning as time passes. From 2026, 94
  // read as 2094 would be 68 years ahead, so it means 1994, while 74 read as 2074 is under 48
  // years ahead and stays in the future.
  const std::time_t now = 1'798'000'000;  // 2026-12-23
  // The weekday has to fit the year chosen: 6 November 2074 is a Tuesday. The case with a NUL
  // passes its length, 29 characters of date plus the NUL and an x, because a string made from the
  // literal alone would end at the NUL and be a valid date.
  const std::pair<std::string, std::optional<std::time_t>> cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Tuesday, 06-Nov-74 08:49:37 GMT", 3308719777},  // 2074: within 50 years ahead
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"sun, 06 nov 1994 08:49:37 gmt", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
      {std::string("Sun, 06 Nov 1994 08:49:37 GMT\0x", 31), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, time] : cases) EXPECT_EQ(ParseHttpDate(text, now), time) << text;
  EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
}

}  // namespace
}  // namespace tovrik
