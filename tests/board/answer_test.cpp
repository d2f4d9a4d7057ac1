// The board's HTTP service, run in this process on 127.0.0.1 and asked as the viewer asks it.

#include "board/server/answer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <vector>

#include "board/pages/page_charset.h"
#include "board/pages/page_layout.h"
#include "board/pages/sample_board.h"
#include "board/server/http_server.h"
#include "tests/board/decompressed.h"
#include "text/page_decoding.h"

namespace tovrik {
namespace {

// Runs the board's HTTP service inside the test process and compares its answers with pages built
// from the same sample board. The fixture stores the pages, starts the server on a port the system
// picks and points one client at it. A test then builds a path, sends it and checks the status,
// mostly with the decoded body. The expected text comes from the page functions, so a change of
// layout moves both sides together. Later tests cover the choice of content coding and repeat the
// comparison for every page in three charsets.
constexpr std::string_view kListQuery =
    "/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=1&type=date&first=1";
// Stops at "mid=", so a test can append the number and whatever should follow it; used bare, it is
// itself the case of an empty mid.
constexpr std::string_view kMessageQuery =
    "/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=";

// The tid goes in as it stands, without escaping, so callers can pass percent-encoded or empty
// topics. The path must end in "first=1": the test of older pages cuts off that last character.
std::string ListPath(std::string_view tid) {
  return "/bbs?.mm=FNNS&action=m&board=1061457&tid=" + std::string(tid) +
         "&sid=1061457&mid=1&type=date&first=1";
}

// Has no type or first: the board refuses a message request that carries either one.
std::string MessagePath(std::string_view tid, std::string_view mid) {
  return "/bbs?.mm=FNNS&action=m&board=1061457&tid=" + std::string(tid) +
         "&sid=1061457&mid=" + std::string(mid);
}

class BoardAnswers : public testing::Test {
 protected:
  // The default argument lets the plain tests build the fixture, while the charset tests pass
  // their own. Port 0 asks the system for a free port, which the client then learns from port().
  explicit BoardAnswers(PageCharset charset = PageCharset::EucJp)
      : board_(SampleBoard()),
        server_(StorePages(board_, charset, SampleBoardModified()), "127.0.0.1", 0, kConnections),
        client_("127.0.0.1", server_.port()) {}

  // A missing answer is recorded as a failure with its path but does not stop the test, so callers
  // must still assert the result before reading through it.
  httplib::Result Get(const std::string& path) {
    httplib::Result result = client_.Get(path);
    if (!result) ADD_FAILURE() << "no answer for " << path;
    return result;
  }

  // Throws for an id the sample board lacks. The reference points into board_ and lasts as long as
  // the fixture.
  const BoardTopic& Topic(const std::string& id) const { return board_.at(id); }

  static constexpr std::size_t kConnections = 100;

  // The order of these three matters, as members are initialised in it: the server's pages are
  // made from board_, and the client needs the server's port.
  const Board board_;
  const BoardHttpServer server_;
  httplib::Client client_;
};

TEST_F(BoardAnswers, AnswersTheListRequestWithTheTopicsListPage) {
  const httplib::Result result = Get(std::string(kListQuery));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(DecodePage(result->body, result->get_header_value("Content-Type")),
            MessageListPage(Topic("usdjpy"), PageCharset::EucJp));
}

TEST_F(BoardAnswers, AnswersTheMessageRequestWithThatMessage) {
  const BoardTopic& topic = Topic("gbpjpy");
  // The first message, one in between and the last. Numbers count from 1, so message 17 is at
  // index 16.
  for (const std::size_t number : {std::size_t{1}, std::size_t{17}, topic.messages.size()}) {
    const httplib::Result result = Get(MessagePath("gbpjpy", std::to_string(number)));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(DecodePage(result->body, result->get_header_value("Content-Type")),
              MessagePage(topic, topic.messages[number - 1], PageCharset::EucJp));
  }
}

TEST_F(BoardAnswers, DecodesPercentEncodedKeysAndValues) {
  // Decoded, this is the usual list request for audjpy: %2E is the dot of ".mm", %46 an F, %6D an
  // m, %61 an a and %31 the digit 1.
  const httplib::Result list =
      Get("/bbs?%2Emm=%46NNS&action=%6D&board=1061457&tid=%61udjpy&sid=1061457&mid=1&type=date&"
          "first=%31");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
  EXPECT_EQ(DecodePage(list->body, list->get_header_value("Content-Type")),
            MessageListPage(Topic("audjpy"), PageCharset::EucJp));
  // Decodes to tid audjpy and mid 12, which is the message at index 11.
  const httplib::Result message = Get(MessagePath("aud%6Apy", "%31%32"));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->status, 200);
  EXPECT_EQ(DecodePage(message->body, message->get_header_value("Content-Type")),
            MessagePage(Topic("audjpy"), Topic("audjpy").messages[11], PageCharset::EucJp));
}

TEST_F(BoardAnswers, AnswersEachOlderListPageAndNoneBeyondTheFirstMessage) {
  // Replaces the final "1" of the list path, so "41" gives "first=41" and an empty string leaves
  // "first=" without a value.
  const auto withFirst = [](std::string first) {
    const std::string list = ListPath("usdjpy");
    return list.substr(0, list.size() - 1) + first;
  };
  // The cases below rest on this size. List pages start at 1 + 40·k, so 64 messages have pages at
  // 1 and 41, and 81 is the first start past the end.
  ASSERT_EQ(Topic("usdjpy").messages.size(), 64u);
  const httplib::Result older = Get(withFirst("41"));
  ASSERT_TRUE(older);
  EXPECT_EQ(older->status, 200);
  EXPECT_EQ(DecodePage(older->body, older->get_header_value("Content-Type")),
            MessageListPage(Topic("usdjpy"), PageCharset::EucJp, 41));
  // A start of the form 1 + 40·k that lies past the last message gets 404; anything else gets 400.
  // Thus 61 is refused because 60 is no multiple of 40, and -39 because of its sign, though it
  // equals 1 - 40. The two very long numbers differ only in their last digits: the one ending in
  // 01 fits the form, the one ending in 21 does not.
  const std::pair<std::string, int> cases[] = {
      {"81", 404},
      {"121", 404},
      {"1" + std::string(30, '0') + "01", 404},  // 1 + 40·k, far past any 64-bit k
      {"0", 400},
      {"2", 400},
      {"40", 400},
      {"42", 400},
      {"61", 400},
      {"01", 400},
      {"041", 400},
      {"+41", 400},
      {"-39", 400},
      {"4.1e1", 400},
      {"", 400},
      {"1" + std::string(30, '0') + "21", 400},
  };
  for (const auto& [first, status] : cases) {
    const httplib::Result result = Get(withFirst(first));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, status) << "first=" << first;
  }
}

TEST_F(BoardAnswers, KeysMayComeInAnyOrder) {
  const httplib::Result result =
      Get("/bbs?mid=3&sid=1061457&tid=eurjpy&board=1061457&action=m&.mm=FNNS");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
}

TEST_F(BoardAnswers, RefusesMalformedQueriesAndUnknownAddresses) {
  const std::string m(kMessageQuery);
  // A query with a missing, repeated, unknown or wrongly valued key gets 400; a well-formed one
  // for a topic, message or path that does not exist gets 404. So mid=0 is 404 but mid=-1 is 400.
  // In "usdjpy%26mid%3D2" the decoded & and = stay part of the tid, giving an unknown topic;
  // decoding before splitting would give a second mid and 400.
  const std::pair<std::string, int> cases[] = {
      {"/bbs", 400},
      {"/bbs?", 400},
      {"/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&mid=1", 400},        // no sid
      {"/bbs?.mm=FNNS&action=m&board=1061457&sid=1061457&mid=1", 400},       // no tid
      {"/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457", 400},  // no mid
      {m + "1&page=2", 400},
      {m + "1&mid=1", 400},
      {m + "1&tid=usdjpy", 400},
      {m + "1&", 400},
      {m + "1&flag", 400},
      {m + "1a", 400},
      {m + "-1", 400},
      {m + "+1", 400},
      {m, 400},
      {"/bbs?.mm=fnns&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=1", 400},
      {"/bbs?.mm=FNNS&action=r&board=1061457&tid=usdjpy&sid=1061457&mid=1", 400},
      {"/bbs?.mm=FNNS&action=m&board=1061458&tid=usdjpy&sid=1061457&mid=1", 400},
      {"/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1&mid=1", 400},
      {ListPath("usdjpy").replace(ListPath("usdjpy").find("mid=1"), 5, "mid=2"), 400},
      {ListPath("usdjpy").replace(ListPath("usdjpy").find("type=date"), 9, "type=no"), 400},
      {m + "1&type=date", 400},
      {m + "1&first=1", 400},
      {ListPath("chfjpy"), 404},
      {ListPath(""), 404},
      {ListPath("usdjpy%26mid%3D2"), 404},
      {MessagePath("chfjpy", "1"), 404},
      {m + "0", 404},
      {m + "999", 404},
      {m + "99999999999999999999999", 404},
      {"/", 404},
      {"/bbs/", 404},
      {"/bbs.html?.mm=FNNS", 404},
  };
  for (const auto& [path, status] : cases) {
    const httplib::Result result = Get(path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, status) << path;
  }
}

// The highest q wins, and br wins a tie with gzip. A "*" speaks only for codings not named: in
// "br;q=0, *;q=0.3" gzip gets 0.3 while br stays refused.
TEST_F(BoardAnswers, AnswersInTheContentCodingTheRequestPrefers) {
  const std::string page =
      EncodePage(MessageListPage(Topic("usdjpy"), PageCharset::EucJp), PageCharset::EucJp);
  // The Accept-Encoding fields of the request, and the coding of the answer.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, ""},
      {{"gzip"}, "gzip"},
      {{"br"}, "br"},
      {{"gzip, br"}, "br"},
      {{"identity"}, ""},
      {{"zstd"}, ""},
      {{""}, ""},
      {{"GZIP"}, "gzip"},
      {{"x-gzip"}, "gzip"},
      {{"br;q=0, gzip"}, "gzip"},
      {{"gzip;q=0.8, br;q=0.5"}, "gzip"},
      {{"gzip ; q=0.5 , br ; Q=0.501"}, "br"},
      {{"identity, gzip;q=0.9"}, ""},
      {{"identity;q=0.5, gzip;q=0.001"}, ""},
      {{"*"}, "br"},
      {{"br;q=0, *;q=0.3"}, "gzip"},
      {{"gzip;q=2, br;q=0.5.0, identity;q=0.1"}, ""},       // both q malformed
      {{"identity;q=0, *;q=0"}, ""},                        // nothing acceptable: the page as it is
      {{"br;q=0.4, gzip;q=0.5, identity;q=0, *"}, "gzip"},  // identity refused
      {{"br;q=0.5", "gzip"}, "gzip"},                       // two fields: one list
      // A malformed q leaves its element out, whatever follows it.
      {{"gzip;q=2;q=1"}, ""},
      {{"gzip;q=1;q=0.5"}, ""},
      {{"gzip;q=0.1234, br;q=1.001"}, ""},
      {{"br;q=0.9;q=0.9, gzip;q=0.1"}, "gzip"},
  };
  for (const auto& [fields, coding] : cases) {
    std::string label = "(none)";
    httplib::Headers headers;
    // No fields at all and one empty field are separate cases. The headers are a multimap, so two
    // fields of the same name both reach the board.
    for (const std::string& field : fields) {
      label = headers.empty() ? field : label + " | " + field;
      headers.emplace("Accept-Encoding", field);
    }
    // Otherwise httplib could undo the coding itself, and Decompressed would be handed plain
    // bytes.
    client_.set_decompress(false);
    const httplib::Result result = client_.Get(std::string(kListQuery), headers);
    ASSERT_TRUE(result) << label;
    EXPECT_EQ(result->status, 200) << label;
    EXPECT_EQ(result->get_header_value("Content-Encoding"), coding) << label;
    // Expected on uncompressed answers too, since a cache must know that those also depend on the
    // request's field.
    EXPECT_EQ(result->get_header_value("Vary"), "Accept-Encoding") << label;
    EXPECT_EQ(test::Decompressed(result->body, coding), page) << label;
  }
}

class BoardAnswersCharset
    : public BoardAnswers,
      public testing::WithParamInterface<std::pair<PageCharset, std::string>> {
 protected:
  // GoogleTest sets the parameter before it builds the fixture, so it can be read here already.
  BoardAnswersCharset() : BoardAnswers(GetParam().first) {}
};

// Every page in every charset: each text of the sample board must survive the charset, and
// the meta tag alone must be enough to read it.
TEST_P(BoardAnswersCharset, NamesItInTheHeaderAndTheHeadAndEveryPageSurvivesIt) {
  const auto& [charset, label] = GetParam();
  for (const auto& [id, topic] : board_) {
    std::vector<std::pair<std::string, std::u16string>> pages = {
        {ListPath(id), MessageListPage(topic, charset)}};
    for (const BoardMessage& message : topic.messages) {
      pages.emplace_back(MessagePath(id, std::to_string(message.number)),
                         MessagePage(topic, message, charset));
    }
    for (const auto& [path, page] : pages) {
      const httplib::Result result = Get(path);
      ASSERT_TRUE(result);
      ASSERT_EQ(result->status, 200) << path;
      EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=" + label);
      // Browsers look for the tag within the first 1024 bytes. A missing tag fails as well,
      // because npos is far above 1024.
      EXPECT_LT(result->body.find("<meta charset=\"" + label + "\">"), 1024u) << path;
      // The empty content type leaves only the meta tag to tell the charset.
      EXPECT_EQ(DecodePage(result->body, ""), page) << path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachCharset, BoardAnswersCharset,
                         testing::Values(std::pair{PageCharset::EucJp, std::string("EUC-JP")},
                                         std::pair{PageCharset::ShiftJis, std::string("Shift_JIS")},
                                         std::pair{PageCharset::Utf8, std::string("UTF-8")}),
                         [](const auto& info) {
                           // Follows the order of the values above. The labels cannot serve as
                           // test names, since GoogleTest does not allow the hyphen in "EUC-JP".
                           return info.index == 0 ? "EucJp" : info.index == 1 ? "ShiftJis" : "Utf8";
                         });

}  // namespace
}  // namespace tovrik
