// The board exported with --export and served by Debian's nginx from the exported
// configuration: every page in every coding, and the answers to wrong requests, as the board
// process itself gives them.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/pages/sample_board.h"
#include "board/server/export.h"
#include "board/server/stored_pages.h"
#include "tests/board/exported_nginx.h"
#include "tests/board/raw_connection.h"
#include "tests/support/board_process.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/nginx_process.h"
#include "tests/support/temp_folder.h"

namespace tovrik {
namespace {

// Exports the board into a temporary folder, serves that with nginx and holds nginx's answers
// against those of a running board. The NginxExport tests share one folder, one board and one
// nginx, and send both servers the same targets. The BoardExport tests need neither server: they
// export into folders that cannot be used, hold planted links or are open to others, then check
// the ending and what is left on disk. They run the program through RunToEnd, except the one that
// calls ExportBoard in its own process because it has to know the process id.
constexpr std::string_view kQuery = "/bbs?.mm=FNNS&action=m&board=1061457&tid=";

// Both arguments go in as text and unescaped, so that a test can ask for what a number could not
// express, such as "041", "+41" or nothing at all.
std::string ListPath(std::string_view tid, std::string_view first = "1") {
  return std::string(kQuery) + std::string(tid) +
         "&sid=1061457&mid=1&type=date&first=" + std::string(first);
}

// A message's address has no type or first, and its mid is the message number. With mid 1, adding
// "&type=date&first=1" would give exactly a list's address; with mid 2 it gives a wrong request.
std::string MessagePath(std::string_view tid, std::string_view mid) {
  return std::string(kQuery) + std::string(tid) + "&sid=1061457&mid=" + std::string(mid);
}

httplib::Client Client(const std::string& baseUrl) {
  httplib::Client client(baseUrl);
  client.set_decompress(false);  // the bytes as they came, and no Accept-Encoding of its own
  return client;
}

// The servers are static because the whole suite shares them. The clients are ordinary members,
// built anew for each test after SetUpTestSuite has run, so their initialisers can rely on board_
// and nginx_ being set.
class NginxExport : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test::TempFolder();
    board_ = new test::ListeningBoard();
    // The folder has to exist by now: the function given here gets nginx's port and runs the
    // export into that folder, and the http block it returns includes the exported nginx.conf.
    nginx_ = new test::NginxProcess(
        folder_->path(), [](int port) {  // gzip on, as in Debian's own nginx.conf.
          // With nginx's own compression on, the pages must still come out byte for byte as the
          // board sends them.
          return test::ExportedHttpBlock(folder_->path(), port, "  gzip on;\n");
        });
  }

  static void TearDownTestSuite() {
    // nginx goes first, as it serves files out of the folder.
    delete nginx_;
    delete board_;
    delete folder_;
  }

  // The same request to both; each answer must have come.
  void ExpectSameAnswer(const std::string& path, const std::string& acceptEncoding,
                        const std::string& boardAcceptEncoding) {
    SCOPED_TRACE(path + " with Accept-Encoding \"" + acceptEncoding + "\"");
    const auto headers = [](const std::string& codings) {
      // An empty string means that no Accept-Encoding field is sent, which is not the same as
      // sending an empty one.
      return codings.empty() ? httplib::Headers{} : httplib::Headers{{"Accept-Encoding", codings}};
    };
    const httplib::Result nginx = nginxClient_.Get(path, headers(acceptEncoding));
    const httplib::Result board = boardClient_.Get(path, headers(boardAcceptEncoding));
    ASSERT_TRUE(nginx);
    ASSERT_TRUE(board);
    EXPECT_EQ(nginx->status, board->status);
    // For errors the status alone has to agree; the two servers may word their error pages
    // differently.
    if (board->status != 200) return;
    // An absent field reads as an empty string, so a plain page passes only if neither server
    // names a Content-Encoding.
    for (const char* field : {"Content-Type", "Content-Encoding", "Vary"}) {
      EXPECT_EQ(nginx->get_header_value(field), board->get_header_value(field)) << field;
    }
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole, perhaps compressed,
    // bodies.
    EXPECT_TRUE(nginx->body == board->body) << "the bodies differ";
  }

  static test::TempFolder* folder_;
  static test::ListeningBoard* board_;
  static test::NginxProcess* nginx_;
  httplib::Client boardClient_ = Client(test::LoopbackUrl(board_->port()));
  httplib::Client nginxClient_ = Client(nginx_->BaseUrl());
};

test::TempFolder* NginxExport::folder_ = nullptr;
test::ListeningBoard* NginxExport::board_ = nullptr;
test::NginxProcess* NginxExport::nginx_ = nullptr;

TEST_F(NginxExport, ServesEveryPageInEveryCodingAsTheBoardDoes) {
  // Without Debian's brotli_static module nginx sends what the board sends to one that does
  // not ask for Brotli.
  const bool brotli = test::NginxHasBrotliStatic();
  // nginx is sent `asked` either way; `askedWithoutBrotli` is what the board is sent instead when
  // nginx lacks the module. So "gzip, deflate, br" is then held against the board's gzip page, and
  // "br" against its plain one.
  struct Coding {
    std::string asked;
    std::string askedWithoutBrotli;
  };
  const std::vector<Coding> codings = {
      {"", ""}, {"gzip", "gzip"}, {"br", ""}, {"gzip, deflate, br", "gzip"}};
  for (const auto& [id, topic] : SampleBoard()) {
    std::vector<std::string> paths;
    // Lists start at every 40th message: a topic of 100 messages would give 1, 41 and 81, and one
    // without messages gives no path.
    for (std::size_t first = 1; first <= topic.messages.size(); first += 40) {
      paths.push_back(ListPath(id, std::to_string(first)));
    }
    for (std::size_t number = 1; number <= topic.messages.size(); ++number) {
      paths.push_back(MessagePath(id, std::to_string(number)));
    }
    for (const std::string& path : paths) {
      for (const Coding& coding : codings) {
        ExpectSameAnswer(path, coding.asked, brotli ? coding.asked : coding.askedWithoutBrotli);
      }
    }
  }
}

TEST_F(NginxExport, AnswersOtherRequestsAsTheBoardDoes) {
  const std::string fixed = std::string(kQuery) + "usdjpy&sid=1061457";
  // Beside the pages folder, where a topic id holding "/" would reach.
  std::ofstream(folder_->path() / "export" / "outside.1.html") << "outside\n";
  // A query of the wrong shape gets 400: a field missing, repeated, unknown or out of place, or a
  // value that is no number. One that is well formed but names no page gets 404. A list's first
  // must be 1 more than a multiple of 40: 21 and 61 are 400, while 81 is a proper start past the
  // end of usdjpy and so 404. This holds beyond 64 bits too, where 1, thirty zeros and 01 gives
  // 404 but the same with 21 gives 400. Leading zeros pass in mid ("007") but not in first
  // ("041").
  const std::vector<std::pair<std::string, int>> requests = {
      {MessagePath("../outside", "1"), 404},
      {MessagePath("usdjpy/../../outside", "1"), 404},
      {MessagePath("usdjpy", "007"), 200},
      {ListPath("nosuch"), 404},
      {ListPath("USDJPY"), 404},
      {ListPath("../../../etc/passwd"), 404},
      {MessagePath("usdjpy", "0"), 404},
      {MessagePath("usdjpy", "9999"), 404},
      {MessagePath("usdjpy", "99999999999999999999999"), 404},
      {"/bbs", 400},
      {"/bbs?", 400},
      {MessagePath("usdjpy", "abc"), 400},
      {MessagePath("usdjpy", ""), 400},
      {MessagePath("usdjpy", "1") + "&type=date", 400},
      {MessagePath("usdjpy", "2") + "&type=date&first=1", 400},
      {ListPath("usdjpy") + "&tid=usdjpy", 400},
      {ListPath("usdjpy") + "&x=1", 400},
      {ListPath("usdjpy") + "&", 400},
      {"/bbs?.mm=FNNS&action=M&board=1061457&tid=usdjpy&sid=1061457&mid=1", 400},
      {"/bbs?.mm=FNNS&action=m&board=1061457&sid=1061457&mid=1", 400},
      {"/bbs?action=m&board=1061457&tid=usdjpy&sid=1061457&mid=1", 400},
      {"/", 404},
      {"/nginx.conf", 404},
      {"/usdjpy.list1.html", 404},
      {ListPath("usdjpy", "41"), 200},
      {ListPath("usdjpy", "81"), 404},
      {ListPath("usdjpy", "1001"), 404},
      {ListPath("usdjpy", "1" + std::string(30, '0') + "01"), 404},
      {ListPath("usdjpy", "0"), 400},
      {ListPath("usdjpy", "2"), 400},
      {ListPath("usdjpy", "21"), 400},
      {ListPath("usdjpy", "61"), 400},
      {ListPath("usdjpy", "041"), 400},
      {ListPath("usdjpy", "+41"), 400},
      {ListPath("usdjpy", ""), 400},
      {ListPath("usdjpy", "1" + std::string(30, '0') + "21"), 400},
      {ListPath("nosuch", "41"), 404},
      {"/bbs/", 404},
  };
  for (const auto& [path, status] : requests) {
    SCOPED_TRACE(path);
    const httplib::Result board = boardClient_.Get(path);
    ASSERT_TRUE(board);
    EXPECT_EQ(board->status, status);
    // The table's status was checked on the board alone; this holds nginx to the board's answer,
    // and so to the table as well.
    ExpectSameAnswer(path, "gzip, br", "gzip, br");
  }
}

// nginx decodes the path, merges its slashes, resolves its dot segments and drops the fragment
// before it looks; the board reads a path the same way.
TEST_F(NginxExport, ReadsEverySpellingOfThePathAsTheBoardDoes) {
  const std::string q = "?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=1";
  // A path that cannot be read gets 400: it climbs above the root, holds a NUL or a broken escape,
  // or does not start with a slash. A readable path other than /bbs gets 404. So "/x/%2e%2e/bbs"
  // decodes to "/x/../bbs" and ends as "/bbs", while "/x/../../bbs" leaves the root. An escaped
  // "?" or "#" in the path is part of the name and starts no query or fragment; "%23x" at the end
  // of the query spoils the value of mid instead.
  const std::vector<std::pair<std::string, int>> targets = {
      {"//bbs" + q, 200},         {"///bbs" + q, 200},
      {"/./bbs" + q, 200},        {"/bbs/../bbs" + q, 200},
      {"/x/%2e%2e/bbs" + q, 200}, {"/%62bs" + q, 200},
      {"/bb%73" + q, 200},        {"/%2Fbbs" + q, 200},
      {"/bbs" + q + "#x", 200},   {"/bbs" + q + "#", 200},
      {"/bbs#x" + q, 400},  // the fragment takes the query with it
      {"/../bbs" + q, 400},       {"/%2e%2e/bbs" + q, 400},
      {"/x/../../bbs" + q, 400},  {"/b%00bs" + q, 400},
      {"/%zzbbs" + q, 400},       {"/bbs%" + q, 400},
      {"bbs" + q, 400},           {"*", 400},
      {"/bbs" + q + "%23x", 400}, {"/bbs/" + q, 404},
      {"/bbs%2F" + q, 404},       {"/bbs/." + q, 404},
      {"/bbs/.." + q, 404},       {"/bbs%3F" + q.substr(1), 404},
      {"/bbs%23" + q, 404},       {"/BBS" + q, 404},
      {"/bbs." + q, 404},
  };
  for (const auto& [target, status] : targets) {
    SCOPED_TRACE(target);
    for (const int port : {board_->port(), nginx_->port()}) {
      // The target has to arrive exactly as spelled here, so it is written to the socket without
      // an HTTP client that might tidy or escape it. Each request asks for the connection to be
      // closed and gets a new one.
      test::RawConnection connection(port);
      ASSERT_TRUE(connection.Send(test::GetRequest(target, "Connection: close\r\n")));
      const std::optional<test::RawAnswer> answer = connection.Read();
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, status) << (port == board_->port() ? "board" : "nginx");
    }
  }
}

// The export keeps nginx's own validators of static files, one per file and so per coding,
// which a viewer hands back as it hands back the board's.
TEST_F(NginxExport, AnswersItsOwnValidatorsWith304AsTheBoardAnswersItsOwn) {
  const std::string path = MessagePath("usdjpy", "3");
  for (const char* coding : {"", "gzip"}) {
    SCOPED_TRACE(coding);
    const httplib::Headers asked =
        *coding == '\0' ? httplib::Headers{} : httplib::Headers{{"Accept-Encoding", coding}};
    // Each server gets back its own tag; the tags of the two are not compared, as they are made
    // differently.
    for (httplib::Client* client : {&nginxClient_, &boardClient_}) {
      const httplib::Result page = client->Get(path, asked);
      ASSERT_TRUE(page);
      const std::string tag = page->get_header_value("ETag");
      EXPECT_FALSE(tag.empty());
      EXPECT_TRUE(page->has_header("Last-Modified"));
      httplib::Headers again = asked;
      again.emplace("If-None-Match", tag);
      const httplib::Result notModified = client->Get(path, again);
      ASSERT_TRUE(notModified);
      EXPECT_EQ(notModified->status, 304);
      EXPECT_EQ(notModified->get_header_value("ETag"), tag);
      // A 304 has to name Vary too, so that a cache goes on keeping the plain and the gzip form
      // apart.
      EXPECT_EQ(notModified->get_header_value("Vary"), "Accept-Encoding");
    }
  }
}

TEST_F(NginxExport, SendsAPageWholeWhateverRangeAsks) {
  const std::string path = MessagePath("usdjpy", "3");
  // A server that honoured ranges would answer 206 where the range overlaps the page and 416 where
  // it starts past the end, so both kinds are asked for, along with a range counted from the end.
  for (const char* range : {"bytes=10-20", "bytes=15000-99999999", "bytes=99999999-", "bytes=-5"}) {
    SCOPED_TRACE(range);
    const httplib::Result nginx = nginxClient_.Get(path, {{"Range", range}});
    const httplib::Result board = boardClient_.Get(path, {{"Range", range}});
    ASSERT_TRUE(nginx);
    ASSERT_TRUE(board);
    EXPECT_EQ(nginx->status, 200);
    EXPECT_EQ(board->status, 200);
    // nginx offers ranges for static files by default, so the field's absence depends on the
    // exported configuration.
    EXPECT_FALSE(nginx->has_header("Accept-Ranges"));
    EXPECT_TRUE(nginx->body == board->body);
  }
}

TEST(BoardExport, EndsWithOneLineWhereTheFolderCannotBeUsed) {
  const test::TempFolder folder;
  const std::filesystem::path file = folder.path() / "file";
  std::ofstream(file) << "not a folder\n";
  const std::filesystem::path underFile = file / "export";
  // nginx reads "$" in a path as the start of a variable. The message names the pages folder
  // inside this one, since that is the path the configuration would have to hold.
  const std::filesystem::path dollar = folder.path() / "$board";
  const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {underFile, "tovrik-board: cannot write to " + underFile.string() + ": Not a directory\n"},
      {dollar, "tovrik-board: nginx cannot name the folder " + (dollar / "pages").string() +
                   ": it holds a quote, a backslash, a \"$\" or a control character\n"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    const test::Ending run = test::RunToEnd({"--export", path.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, message);
    // A refusal must leave nothing behind, so the name has to be checked before the folder is
    // made.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// Gives the file's bytes unchanged. A file that cannot be opened reads as "", which fails a
// comparison with any expected text.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Another user who may write where the export goes plants links to make it write elsewhere.
TEST(BoardExport, RefusesEveryLinkItDidNotMakeAndWritesNothingThroughIt) {
  struct Case {
    const char* what;
    std::string planted;  // under the export folder; "" for the folder itself
    // True where the link takes the place of a folder. The victim is then an empty folder, which
    // an export that followed the link would fill.
    bool folderTarget;
  };
  const Case cases[] = {
      {"a page", "pages/usdjpy.1.html", false},
      {"a compressed page", "pages/usdjpy.list1.html.gz", false},
      {"nginx.conf", "nginx.conf", false},
      {"the pages folder", "pages", true},
      {"the export folder", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempFolder folder;
    const std::filesystem::path exported = folder.path() / "export";
    // A complete export comes first, so that the planted link is the one thing out of order in the
    // second run.
    ASSERT_EQ(test::RunToEnd({"--export", exported.string()}).status, 0);
    const std::filesystem::path victim = folder.path() / "victim";
    const std::filesystem::path link = c.planted.empty() ? exported : exported / c.planted;
    // The name has to be free, as create_symlink fails on one that exists. For a folder this takes
    // the whole tree away.
    std::filesystem::remove_all(link);
    if (c.folderTarget) {
      std::filesystem::create_directory(victim);
    } else {
      std::ofstream(victim) << "mine\n";
    }
    std::filesystem::create_symlink(victim, link);
    const test::Ending run = test::RunToEnd({"--export", exported.string()});
    EXPECT_EQ(run.status, 1);
    // The message names the link itself and not where it points.
    EXPECT_EQ(run.output, "tovrik-board: will not write through " + link.string() +
                              ": it is a symbolic link\n");
    if (c.folderTarget) {
      EXPECT_TRUE(std::filesystem::is_empty(victim));
    } else {
      EXPECT_EQ(FileText(victim), "mine\n");
    }
  }
}

// Another user, or another member of the group, could plant links in it.
TEST(BoardExport, RefusesAFolderAnotherUserOrItsGroupMayWriteInto) {
  using std::filesystem::perms;
  // In octal these are 0777, 0770 and 0730. The last lets the group write but not list the folder,
  // so the refusal has to rest on the write bit.
  for (const perms mode : {perms::all, perms::owner_all | perms::group_all,
                           perms::owner_all | perms::group_write | perms::group_exec}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const test::TempFolder folder;
    const std::filesystem::path exported = folder.path() / "export";
    std::filesystem::create_directory(exported);
    // Set in a step of its own, because the umask would take bits away from the mode a new folder
    // is made with.
    std::filesystem::permissions(exported, mode);
    const test::Ending run = test::RunToEnd({"--export", exported.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "tovrik-board: will not write into " + exported.string() +
                              ": another user can change what is in it\n");
    EXPECT_TRUE(std::filesystem::is_empty(exported));
  }
}

// The temporary name is known ahead (the page's, ".tmp" and the process id): a link planted
// there must make the export fail, not write through it.
TEST(BoardExport, RefusesALinkPlantedAtItsTemporaryName) {
  const test::TempFolder folder;
  const std::filesystem::path exported = folder.path() / "export";
  // Called in this process and not through RunToEnd, so that getpid() below gives the id that the
  // temporary name will carry. This first export also makes the pages folder in which the link is
  // planted.
  ExportBoard(StorePages(SampleBoard(), PageCharset::Utf8, 0), exported, 8080);
  const std::filesystem::path victim = folder.Write("victim", "mine\n");
  const std::filesystem::path temporary =
      exported / "pages" / ("usdjpy.1.html.tmp" + std::to_string(getpid()));
  std::filesystem::create_symlink(victim, temporary);
  // The arguments are the same as before, so the planted link is the only new reason to fail.
  EXPECT_THROW(ExportBoard(StorePages(SampleBoard(), PageCharset::Utf8, 0), exported, 8080),
               ExportError);
  EXPECT_EQ(FileText(victim), "mine\n");
  // The link is still there: the export neither wrote through it nor replaced it with a page.
  EXPECT_TRUE(std::filesystem::is_symlink(temporary));
}

TEST(BoardExport, WritesWithTheUsersUmaskAndLeavesOnlyItsOwnPages) {
  const test::TempFolder folder;
  const std::filesystem::path exported = folder.path() / "export";
  // A child process inherits the umask, which is how it reaches the program. 027 takes writing
  // from the group and everything from others: a folder asked for with 0777 becomes 0750 and a
  // file asked for with 0666 becomes 0640, the modes expected below.
  const mode_t earlier = umask(027);
  const test::Ending first = test::RunToEnd({"--export", exported.string()});
  ASSERT_EQ(first.status, 0) << first.output;
  // The folders it makes stay its own under a umask that lets the group write.
  const std::filesystem::path shared = folder.path() / "shared";
  umask(002);
  const test::Ending underSharedUmask = test::RunToEnd({"--export", shared.string()});
  ASSERT_EQ(underSharedUmask.status, 0) << underSharedUmask.output;
  // The second run into the same folder is the real check. Under 002 a folder made with 0777 would
  // come out as 0775, and the export refuses a folder that its group may write into.
  ASSERT_EQ(test::RunToEnd({"--export", shared.string()}).status, 0);
  umask(027);
  // A topic gone since the last export, and a file that is none of the export's.
  folder.Write("export/pages/chfjpy.1.html", "old");
  folder.Write("export/pages/chfjpy.1.html.gz", "old");
  folder.Write("export/pages/chfjpy.1.html.br", "old");
  folder.Write("export/pages/notes.txt", "keep");
  // This run finds pages of a topic that the board does not have and must remove all three forms,
  // plain, gzip and Brotli, while leaving notes.txt alone.
  const test::Ending again = test::RunToEnd({"--export", exported.string()});
  umask(earlier);
  ASSERT_EQ(again.status, 0) << again.output;
  using std::filesystem::perms;
  const auto mode = [](const std::filesystem::path& path) {
    // The mask drops the set-id and sticky bits, which are no part of what is compared.
    return std::filesystem::status(path).permissions() & perms::all;
  };
  const perms folderMode = perms::owner_all | perms::group_read | perms::group_exec;
  const perms fileMode = perms::owner_read | perms::owner_write | perms::group_read;
  EXPECT_EQ(mode(exported), folderMode);
  EXPECT_EQ(mode(exported / "pages"), folderMode);
  EXPECT_EQ(mode(exported / "nginx.conf"), fileMode);
  EXPECT_EQ(mode(exported / "pages" / "usdjpy.list41.html.br"), fileMode);
  EXPECT_FALSE(std::filesystem::exists(exported / "pages" / "chfjpy.1.html"));
  EXPECT_FALSE(std::filesystem::exists(exported / "pages" / "chfjpy.1.html.gz"));
  EXPECT_FALSE(std::filesystem::exists(exported / "pages" / "chfjpy.1.html.br"));
  EXPECT_EQ(FileText(exported / "pages" / "notes.txt"), "keep");
  // Pages are first written under a temporary name, so one that is left over would mean a page
  // that never got its final name.
  for (const auto& entry : std::filesystem::directory_iterator(exported / "pages")) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace tovrik
