// The live board behind nginx's cache (the block of --proxy-config) beside nginx serving the
// export of the same board, in one run: wrk's 1,000 connections asking for every page of a
// topic of 9,995 messages in turn, the requests that reached the board counted; a message
// appended to the topic file until it is read through the cache; and the board alone, its list
// page asked for whole and with If-None-Match.
//
//   cache_bench [SECONDS]   seconds per wrk run, 1 to 60 (default 30)
//
// Needs wrk and nginx at run time only: apt-get install wrk nginx
#include <curl/curl.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/board/load_main.h"
#include "bench/board/process_cpu.h"
#include "bench/board/raw_get.h"
#include "bench/board/wrk_run.h"
#include "bench/support/long_topic.h"
#include "bench/support/sample_stats.h"
#include "tests/support/board_process.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/nginx_process.h"
#include "tests/support/temp_folder.h"

namespace tovrik::bench {
namespace {

// Runs of 10 s gave p99s that moved 12-fold from one run to the next, nginx on the export
// against itself included; 30 s holds them within a millisecond or two.
constexpr int kDefaultSeconds = 30;
// The five posts bring the topic to 10,000 messages, the most a topic may have.
constexpr int kPosts = 5;
constexpr int kMessages = 10'000 - kPosts;
constexpr int kPerListPage = 40;
constexpr int kConnections = 1000;
constexpr int kBoardConnections = 64;
constexpr const char* kCodings = "gzip, br";
// The lifetimes the board gives its pages (Cache-Control max-age).
constexpr double kListLifetime = 1;
constexpr double kMessageLifetime = 60;
// Through the cache beside the export: requests a second, and the 99th percentile.
constexpr double kRateTarget = 0.9;
constexpr double kP99Target = 1.2;
constexpr double kPostTarget = 3;
constexpr std::size_t kNotModifiedBytes = 300;

// Ends in "mid=", so both kinds of path go on with a number: a list page has 1 and then its type
// and first, a message page has its own number.
const std::string kQuery = "/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=";

// `first` counts messages from the newest: 1 is the newest page, 41 the one after it.
// CountBoardRequests knows list pages by the "first=" written here.
std::string ListPath(int first) { return kQuery + "1&type=date&first=" + std::to_string(first); }
std::string MessagePath(int number) { return kQuery + std::to_string(number); }

// One wrk run with the processor time spent during it. The core figures are CPU seconds per second
// of wall time: 45 CPU seconds in a 30 s run are 1.5 cores.
struct ServerRun {
  LoadFigures load;
  double cores = 0;
  double boardCores = 0;
};

// Reads both CPU counters before and after the run and divides the differences by the time
// measured here, not by the seconds asked of wrk, so wrk's own start and end are in the divisor.
// For the board alone, the same process is passed as server and board.
ServerRun Measure(pid_t server, pid_t board, const WrkLoad& load) {
  const double before = CpuSecondsWithChildren(server);
  const double boardBefore = CpuSecondsWithChildren(board);
  const auto start = Clock::now();
  ServerRun run{RunWrk(load), 0, 0};
  const double elapsed = SecondsSince(start);
  run.cores = (CpuSecondsWithChildren(server) - before) / elapsed;
  run.boardCores = (CpuSecondsWithChildren(board) - boardBefore) / elapsed;
  return run;
}

void PrintRun(const char* what, const ServerRun& run) {
  std::printf("  %-28s %9.0f r/s  p50 %7.3f ms  p99 %7.3f ms  %5.2f cores (board %4.2f)  %s\n",
              what, run.load.requestsPerSecond, run.load.medianMs, run.load.p99Ms, run.cores,
              run.boardCores, run.load.faults.c_str());
  // Output to a pipe or file is buffered in blocks; without the flush a finished run would not
  // show until much later.
  std::fflush(stdout);
}

// The requests that reached the board since `seen` lines of the log, against one per page per
// lifetime (and the first of each page).
struct BoardCount {
  std::size_t requests = 0;
  double allowed = 0;
  // Each page is held to its own allowance, since a sum within `allowed` could hide a single page
  // asked for far too often.
  std::size_t pagesOver = 0;
};

// Tallies the log lines from index `seen` on by request target, then compares each target's tally
// with the allowance for its kind of page. The caller takes `seen` just before the run, so earlier
// requests stay out.
BoardCount CountBoardRequests(const std::vector<std::string>& lines, std::size_t seen,
                              double seconds) {
  std::map<std::string, std::size_t> perPage;
  for (std::size_t i = seen; i < lines.size(); ++i) {
    // The target is the last word of the line. In a line without a space, rfind gives npos, and
    // adding 1 wraps to 0, so the whole line is the key.
    ++perPage[lines[i].substr(lines[i].rfind(' ') + 1)];
  }
  BoardCount count;
  // In a 30 s run a list page may be fetched 1 + 30 / 1 = 31 times and a message page 1 + 30 / 60
  // = 1.5 times, so a second fetch of a message page already counts as over.
  const double listAllowed = 1 + seconds / kListLifetime;
  const double messageAllowed = 1 + seconds / kMessageLifetime;
  // Rounded up, so a last page that is not full counts: (9,995 + 39) / 40 gives 250.
  const int lists = (kMessages + kPerListPage - 1) / kPerListPage;
  count.allowed = lists * listAllowed + kMessages * messageAllowed;
  for (const auto& [target, requests] : perPage) {
    count.requests += requests;
    const double allowed =
        target.find("first=") != std::string::npos ? listAllowed : messageAllowed;
    if (static_cast<double>(requests) > allowed) ++count.pagesOver;
  }
  return count;
}

// Seconds from the append to the first answer through the cache that holds the new row.
double PostSeconds(const std::filesystem::path& topicFile, const std::string& listUrl, int number) {
  // The number in its table cell, tags included, so the same digits elsewhere on the page do not
  // match.
  const std::string row = "<td class=\"no\">" + std::to_string(number) + "</td>";
  const auto start = Clock::now();
  // The temporary stream is closed at the end of this statement, so the whole message is handed to
  // the system before the first poll. The clock started earlier, so the write is timed too.
  std::ofstream(topicFile, std::ios::app) << MessageText(number, "追記");
  while (SecondsSince(start) < 60) {
    // Asked for without compression, since the row is searched for as plain text.
    if (RawGet(listUrl, {"Accept-Encoding: identity"}).body.find(row) != std::string::npos) {
      return SecondsSince(start);
    }
    // The pause bounds the precision: a post may be seen some 10 ms and one request after it could
    // have been.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("post " + std::to_string(number) + " never came through the cache");
}

// Starts an nginx whose configuration the board program writes. The callback runs that program to
// its end with the port added, as the port goes into what it writes, and gives nginx a line
// including the file `written`. The folder is made first.
std::unique_ptr<test::NginxProcess> StartNginx(const std::filesystem::path& folder,
                                               const std::vector<std::string>& arguments,
                                               const std::string& written) {
  std::filesystem::create_directory(folder);
  return std::make_unique<test::NginxProcess>(folder, [&](int port) {
    std::vector<std::string> run = arguments;
    run.push_back("--port");
    run.push_back(std::to_string(port));
    const test::Ending ending = test::RunToEnd(run);
    if (ending.status != 0) throw std::runtime_error("tovrik-board failed: " + ending.output);
    return "  include " + written + ";\n";
  });
}

int Run(int seconds) {
  // Declared first and so destroyed last, after the board and both nginx processes that use files
  // inside it.
  const test::TempFolder folder;
  // nginx's workers (nobody, when started by root) must reach the folders inside.
  std::filesystem::permissions(folder.path(), std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  std::filesystem::create_directory(folder.path() / "data");
  const std::filesystem::path topicFile =
      folder.Write("data/usdjpy.txt", TopicText(kMessages, "件名"));
  // Chosen before the board starts, because the cache's configuration needs the same address as
  // its upstream.
  const int boardPort = test::FreeLoopbackPort();
  test::BoardProcess board(
      {"--data", (folder.path() / "data").string(), "--port", std::to_string(boardPort)});
  if (board.FirstLine().find("listening") == std::string::npos) {
    throw std::runtime_error("the board did not start");
  }
  const std::string boardBase = "http://127.0.0.1:" + std::to_string(boardPort);
  const std::filesystem::path exported = folder.path() / "export";
  const auto exportNginx =
      StartNginx(folder.path() / "nginx-export",
                 {"--export", exported.string(), "--data", (folder.path() / "data").string()},
                 (exported / "nginx.conf").string());
  // Lies inside the folder that StartNginx creates for this nginx.
  const std::filesystem::path proxy = folder.path() / "nginx-cache" / "proxy";
  const auto cacheNginx = StartNginx(folder.path() / "nginx-cache",
                                     {"--proxy-config", proxy.string(), "--upstream", boardBase},
                                     (proxy / "nginx.conf").string());

  std::vector<std::string> paths;
  // Starts at 1, 41, 81 and so on to 9,961: 250 list pages, followed by the 9,995 message pages,
  // 10,245 paths in all.
  for (int first = 1; first <= kMessages; first += kPerListPage) paths.push_back(ListPath(first));
  for (int number = 1; number <= kMessages; ++number) paths.push_back(MessagePath(number));
  const std::filesystem::path pathsFile = folder.Write("paths.txt", [&] {
    std::string text;
    for (const std::string& path : paths) text += path + "\n";
    return text;
  }());
  const std::filesystem::path script = folder.Write("paths.lua", PathsScript(pathsFile.string()));
  // One list page and one message page are compared before any load. If the two servers sent
  // different bodies, their rates would not measure the same work.
  for (const std::string& path : {paths.front(), paths.back()}) {
    const std::vector<std::string> asked = {std::string("Accept-Encoding: ") + kCodings};
    if (RawGet(exportNginx->BaseUrl() + path, asked).body !=
        RawGet(cacheNginx->BaseUrl() + path, asked).body) {
      throw std::runtime_error("the export and the cache do not send the same page for " + path);
    }
  }
  std::printf("%d pages (%d list pages), %d connections, %d s a run, \"%s\"; load average %s",
              static_cast<int>(paths.size()), (kMessages + kPerListPage - 1) / kPerListPage,
              kConnections, seconds, kCodings,
              [] {
                std::ifstream load("/proc/loadavg");
                std::string line;
                std::getline(load, line);
                return line + "\n";
              }()
                  .c_str());

  // Only the base address differs between the two servers; connections, length, codings and paths
  // are the same.
  const auto load = [&](const test::NginxProcess& nginx) {
    return WrkLoad{nginx.BaseUrl(),
                   kConnections,
                   seconds,
                   {std::string("Accept-Encoding: ") + kCodings},
                   script.string()};
  };
  ServerRun exportRuns[2];
  ServerRun cacheRuns[2];
  BoardCount counts[2];
  // Both servers run in each turn, so a change in the machine's load is more likely to touch both.
  // The second turn starts with what the first left in the cache.
  for (int turn = 0; turn < 2; ++turn) {
    std::printf("turn %d%s:\n", turn + 1, turn == 0 ? " (the cache empty at its start)" : "");
    exportRuns[turn] = Measure(exportNginx->pid(), board.pid(), load(*exportNginx));
    PrintRun("nginx, the export", exportRuns[turn]);
    const std::size_t seen = cacheNginx->UpstreamRequests().size();
    cacheRuns[turn] = Measure(cacheNginx->pid(), board.pid(), load(*cacheNginx));
    PrintRun("nginx, the board's cache", cacheRuns[turn]);
    counts[turn] = CountBoardRequests(cacheNginx->UpstreamRequests(), seen, seconds);
    std::printf(
        "  requests that reached the board: %zu (one per page per lifetime: %.0f); "
        "pages over it: %zu\n",
        counts[turn].requests, counts[turn].allowed, counts[turn].pagesOver);
  }

  std::vector<double> posts;
  for (int i = 0; i < kPosts; ++i) {
    // Numbers go on from the last message, 9,996 to 10,000. The posts wait until the load runs are
    // over, because the export was written once and would no longer match a topic that grew.
    posts.push_back(PostSeconds(topicFile, cacheNginx->BaseUrl() + ListPath(1), kMessages + 1 + i));
    std::printf("  a post read through the cache after %.2f s\n", posts.back());
  }

  const std::string listUrl = boardBase + ListPath(1);
  // Fetched after the last post: the topic file no longer changes, so the tag taken here is still
  // good for the conditional run below.
  const RawAnswer full = RawGet(listUrl, {"Accept-Encoding: gzip"});
  const RawAnswer notModified =
      RawGet(listUrl, {"Accept-Encoding: gzip", "If-None-Match: " + full.etag});
  std::printf("the board alone, its newest list page in gzip (%zu bytes), %d connections:\n",
              full.body.size(), kBoardConnections);
  // Goes straight to the board without nginx and without a script, so each connection repeats one
  // address.
  const ServerRun whole =
      Measure(board.pid(), board.pid(),
              {listUrl, kBoardConnections, seconds, {"Accept-Encoding: gzip"}, {}});
  PrintRun("whole", whole);
  const ServerRun conditional = Measure(board.pid(), board.pid(),
                                        {listUrl,
                                         kBoardConnections,
                                         seconds,
                                         {"Accept-Encoding: gzip", "If-None-Match: " + full.etag},
                                         {}});
  PrintRun("If-None-Match: 304", conditional);

  std::printf("\nTargets:\n");
  for (int turn = 0; turn < 2; ++turn) {
    // Both ratios are taken within one turn. 46,000 r/s against the export's 50,000 gives 0.92 and
    // passes; a p99 of 5 ms against 4 ms gives 1.25 and misses.
    const double rate =
        cacheRuns[turn].load.requestsPerSecond / exportRuns[turn].load.requestsPerSecond;
    const double p99 = cacheRuns[turn].load.p99Ms / exportRuns[turn].load.p99Ms;
    std::printf(
        "  turn %d: the cache's r/s over the export's %.2f %s (>= %.1f), p99 %.2fx %s "
        "(<= %.1f); board requests %zu of %.0f allowed, pages over %zu %s\n",
        turn + 1, rate, Verdict(rate >= kRateTarget), kRateTarget, p99, Verdict(p99 <= kP99Target),
        kP99Target, counts[turn].requests, counts[turn].allowed, counts[turn].pagesOver,
        Verdict(counts[turn].pagesOver == 0));
  }
  // The verdict rests on the slowest post; the median is only printed.
  const double slowest = *std::max_element(posts.begin(), posts.end());
  std::printf("  a post through the cache: median %.2f s, slowest %.2f s %s (<= %.0f s)\n",
              Median(posts), slowest, Verdict(slowest <= kPostTarget), kPostTarget);
  const double ratio = conditional.load.requestsPerSecond / whole.load.requestsPerSecond;
  // The size check uses the single answer fetched earlier, the rate the two load runs. A negative
  // headBytes would turn into a huge unsigned number and fail the limit.
  std::printf("  304: status %ld, %ld bytes %s (<= %zu); r/s %.2f of the whole page's %s (>= 1)\n",
              notModified.status, notModified.headBytes,
              Verdict(notModified.status == 304 &&
                      static_cast<std::size_t>(notModified.headBytes) <= kNotModifiedBytes),
              kNotModifiedBytes, ratio, Verdict(ratio >= 1));
  // Missed targets show in the printed verdicts and do not change this status.
  return 0;
}

}  // namespace
}  // namespace tovrik::bench

int main(int argc, char** argv) {
  using namespace tovrik::bench;
  return LoadBenchMain({"cache_bench", "wrk nginx", "[SECONDS]", kDefaultSeconds}, argc, argv,
                       [](int seconds, int, char**) { return Run(seconds); });
}
