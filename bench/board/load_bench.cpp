// tovrik-board beside Debian's nginx under load, in one run: the list page and a message page,
// without and with "Accept-Encoding: gzip, br", at 1, 8 and 64 kept-alive connections of wrk,
// and at 64 while 1,000 slow clients hold connections with heads that never end, each run a
// fixed time on 127.0.0.1. nginx serves the very bytes the board sends, as static
// files with the same Content-Type, the compressed ones precompressed beside them. The two
// servers take turns row by row, so both see the same machine.
//
//   load_bench [SECONDS [ROWS]]   seconds per run, 1 to 60 (default 5); only the rows whose
//                                 name (as "list/none/64/1000") begins with ROWS
//
// Needs wrk and nginx at run time only: apt-get install wrk nginx libnginx-mod-http-brotli-static
#include <curl/curl.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/board/load_main.h"
#include "bench/board/process_cpu.h"
#include "bench/board/raw_get.h"
#include "bench/board/slow_clients.h"
#include "bench/board/wrk_run.h"
#include "bench/support/sample_pages.h"
#include "bench/support/sample_stats.h"
#include "tests/support/board_process.h"
#include "tests/support/nginx_process.h"

namespace tovrik::bench {
namespace {

constexpr int kDefaultSeconds = 5;
constexpr std::array<int, 3> kConnections = {1, 8, 64};
constexpr int kSlowClients = 1000;
constexpr const char* kCompressed = "gzip, br";
// At 64 connections, with and without the slow clients: the board's requests a second over
// nginx's, its 99th percentile over nginx's; a compressed answer's median over an unencoded
// one's, on one connection.
constexpr double kRateTarget = 1;
constexpr double kP99Target = 1.5;
constexpr double kCompressedTarget = 1.2;

struct Page {
  std::string name;
  std::string boardPath;
  std::string file;
};

std::vector<Page> Pages() {
  const std::string query = "/bbs?.mm=FNNS&action=m&board=1061457&tid=usdjpy&sid=1061457&mid=";
  return {{"list", query + "1&type=date&first=1", "list.html"},
          {"message", query + std::to_string(NewestMessage("usdjpy")), "message.html"}};
}

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "tovrik-load-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + name);
    path_ = name;
  }
  ~TemporaryFolder() { std::filesystem::remove_all(path_); }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

// One GET with the bytes as they come, not decoded; anything but 200 is a fault of the setup.
RawAnswer Get(const std::string& url, const std::string& acceptEncoding) {
  const RawAnswer answer = RawGet(
      url, acceptEncoding.empty() ? std::vector<std::string>{}
                                  : std::vector<std::string>{"Accept-Encoding: " + acceptEncoding});
  if (answer.status != 200) {
    throw std::runtime_error("Get " + url + ": status " + std::to_string(answer.status));
  }
  return answer;
}

// The board's answers to a page, unencoded, gzip and Brotli, as nginx's files.
std::string StorePage(const std::string& boardBase, const Page& page,
                      const std::filesystem::path& root) {
  const RawAnswer plain = Get(boardBase + page.boardPath, "");
  const RawAnswer gzip = Get(boardBase + page.boardPath, "gzip");
  const RawAnswer brotli = Get(boardBase + page.boardPath, "br");
  if (!plain.contentEncoding.empty() || gzip.contentEncoding != "gzip" ||
      brotli.contentEncoding != "br") {
    throw std::runtime_error("the board does not answer " + page.name +
                             " in each coding it is asked for");
  }
  WriteFile(root / page.file, plain.body);
  WriteFile(root / (page.file + ".gz"), gzip.body);
  WriteFile(root / (page.file + ".br"), brotli.body);
  return plain.contentType;
}

// nginx must send what the board sends: the same bytes, type and coding.
void CheckSameAnswers(const std::string& boardUrl, const std::string& nginxUrl,
                      const std::string& acceptEncoding) {
  const RawAnswer board = Get(boardUrl, acceptEncoding);
  const RawAnswer nginx = Get(nginxUrl, acceptEncoding);
  if (board.body != nginx.body || board.contentType != nginx.contentType ||
      board.contentEncoding != nginx.contentEncoding) {
    throw std::runtime_error("nginx's " + nginxUrl + " (" + nginx.contentEncoding +
                             ") is not the board's " + boardUrl + " (" + board.contentEncoding +
                             ") with Accept-Encoding \"" + acceptEncoding + "\"");
  }
}

// wrk's figures, and the processor cores the server kept busy meanwhile.
struct ServerRun {
  LoadFigures load;
  double cores = 0;
};

ServerRun Measure(pid_t server, int port, const std::string& url, int connections, int slowClients,
                  int seconds, const std::string& acceptEncoding) {
  const std::optional<SlowClients> slow =
      slowClients > 0 ? std::optional<SlowClients>(std::in_place, port, slowClients) : std::nullopt;
  const double cpuBefore = CpuSecondsWithChildren(server);
  const auto start = Clock::now();
  ServerRun run{RunWrk(url, connections, seconds, acceptEncoding), 0};
  run.cores = (CpuSecondsWithChildren(server) - cpuBefore) / SecondsSince(start);
  // wrk reports times of 0 when nothing came back; no answer is slower than any.
  if (run.load.requestsPerSecond == 0) {
    run.load.medianMs = run.load.p99Ms = std::numeric_limits<double>::infinity();
    run.load.faults += run.load.faults.empty() ? "no answers" : "; no answers";
  }
  return run;
}

void PrintRun(const std::string& server, const ServerRun& run) {
  std::printf("  %-6s %10.0f r/s  p50 %7.3f ms  p99 %7.3f ms  %5.2f cores  %s\n", server.c_str(),
              run.load.requestsPerSecond, run.load.medianMs, run.load.p99Ms, run.cores,
              run.load.faults.c_str());
}

struct Row {
  std::string page;
  std::string coding;
  int connections = 0;
  int slowClients = 0;
  ServerRun board;
  ServerRun nginx;
};

void PrintSummary(const std::vector<Row>& rows) {
  std::printf("\n%-8s %-9s %5s %5s | %9s %8s %8s %5s | %9s %8s %8s %5s | %5s %5s\n", "page",
              "coding", "conns", "slow", "board r/s", "p50 ms", "p99 ms", "cores", "nginx r/s",
              "p50 ms", "p99 ms", "cores", "r/s", "p99");
  for (const Row& row : rows) {
    const LoadFigures& b = row.board.load;
    const LoadFigures& n = row.nginx.load;
    std::printf(
        "%-8s %-9s %5d %5d | %9.0f %8.3f %8.3f %5.2f | %9.0f %8.3f %8.3f %5.2f | %5.2f %5.2f\n",
        row.page.c_str(), row.coding.c_str(), row.connections, row.slowClients, b.requestsPerSecond,
        b.medianMs, b.p99Ms, row.board.cores, n.requestsPerSecond, n.medianMs, n.p99Ms,
        row.nginx.cores, b.requestsPerSecond / n.requestsPerSecond, b.p99Ms / n.p99Ms);
  }
  std::printf("\nAt %d connections (targets: r/s >= %.1f of nginx's, p99 <= %.1fx nginx's):\n",
              kConnections.back(), kRateTarget, kP99Target);
  for (const Row& row : rows) {
    if (row.connections != kConnections.back()) continue;
    const double rate = row.board.load.requestsPerSecond / row.nginx.load.requestsPerSecond;
    const double p99 = row.board.load.p99Ms / row.nginx.load.p99Ms;
    std::printf("  %-8s %-9s %s r/s %.2f %s, p99 %.2f %s\n", row.page.c_str(), row.coding.c_str(),
                row.slowClients > 0 ? "slow clients" : "            ", rate,
                Verdict(rate >= kRateTarget), p99, Verdict(p99 <= kP99Target));
  }
  std::printf("The board's compressed median over its unencoded one, 1 connection (<= %.1f):\n",
              kCompressedTarget);
  for (const Row& plain : rows) {
    if (plain.connections != 1 || plain.slowClients > 0 || plain.coding != "none") continue;
    for (const Row& compressed : rows) {
      if (compressed.connections != 1 || compressed.slowClients > 0 ||
          compressed.coding == "none" || compressed.page != plain.page) {
        continue;
      }
      const double ratio = compressed.board.load.medianMs / plain.board.load.medianMs;
      std::printf("  %-8s %.2f %s\n", plain.page.c_str(), ratio,
                  Verdict(ratio <= kCompressedTarget));
    }
  }
}

// nginx's own settings for static files; the same answers as the board's, checked below.
std::string NginxHttpBlock(const std::filesystem::path& root, const std::string& contentType,
                           int port) {
  return "  types { }\n"
         "  default_type \"" +
         contentType +
         "\";\n"
         "  sendfile on;\n"
         "  tcp_nopush on;\n"
         "  gzip_static on;\n"
         "  gzip_vary on;\n" +
         (test::NginxHasBrotliStatic() ? "  brotli_static on;\n" : "") +
         "  server {\n"
         "    listen 127.0.0.1:" +
         std::to_string(port) + ";\n    root " + root.string() + ";\n  }\n";
}

// One row: the board, then nginx, each with the slow clients of its own.
Row MeasureRow(const test::ListeningBoard& board, const test::NginxProcess& nginx, const Page& page,
               const std::string& coding, int connections, int slowClients, int seconds) {
  Row row{page.name, coding.empty() ? "none" : "gzip, br", connections, slowClients, {}, {}};
  std::printf("%s, %s, %d connections, %d slow clients:\n", row.page.c_str(), row.coding.c_str(),
              connections, slowClients);
  row.board = Measure(board.pid(), board.port(), board.BaseUrl() + page.boardPath, connections,
                      slowClients, seconds, coding);
  PrintRun("board", row.board);
  row.nginx = Measure(nginx.pid(), nginx.port(), nginx.BaseUrl() + "/" + page.file, connections,
                      slowClients, seconds, coding);
  PrintRun("nginx", row.nginx);
  std::fflush(stdout);
  return row;
}

// A row's name for choosing rows to run: page/coding/connections/slow clients.
std::string RowName(const Page& page, const std::string& coding, int connections, int slowClients) {
  return page.name + "/" + (coding.empty() ? "none" : "compressed") + "/" +
         std::to_string(connections) + "/" + std::to_string(slowClients);
}

int Run(int seconds, const std::string& rowsChosen) {
  const test::ListeningBoard board;
  const TemporaryFolder folder;
  const std::filesystem::path root = folder.path() / "root";
  std::filesystem::create_directory(root);
  const std::vector<Page> pages = Pages();
  std::string contentType;
  for (const Page& page : pages) contentType = StorePage(board.BaseUrl(), page, root);
  const test::NginxProcess nginx(folder.path(),
                                 [&](int port) { return NginxHttpBlock(root, contentType, port); });
  if (!test::NginxHasBrotliStatic()) {
    std::printf("nginx has no brotli_static module (%s): it answers \"%s\" with gzip.\n",
                kNginxBrotliModule, kCompressed);
  }
  for (const Page& page : pages) {
    const std::string boardUrl = board.BaseUrl() + page.boardPath;
    const std::string nginxUrl = nginx.BaseUrl() + "/" + page.file;
    CheckSameAnswers(boardUrl, nginxUrl, "");
    CheckSameAnswers(boardUrl, nginxUrl, test::NginxHasBrotliStatic() ? kCompressed : "gzip");
  }
  std::printf("%d s a run; %s; load average %s", seconds, contentType.c_str(),
              [] {
                std::ifstream load("/proc/loadavg");
                std::string line;
                std::getline(load, line);
                return line + "\n";
              }()
                  .c_str());

  std::vector<Row> rows;
  const auto measure = [&](const Page& page, const std::string& coding, int connections,
                           int slowClients) {
    if (RowName(page, coding, connections, slowClients).starts_with(rowsChosen)) {
      rows.push_back(MeasureRow(board, nginx, page, coding, connections, slowClients, seconds));
    }
  };
  for (const Page& page : pages) {
    for (const std::string coding : {"", kCompressed}) {
      for (const int connections : kConnections) measure(page, coding, connections, 0);
      measure(page, coding, kConnections.back(), kSlowClients);
    }
  }
  PrintSummary(rows);
  return 0;
}

}  // namespace
}  // namespace tovrik::bench

int main(int argc, char** argv) {
  using namespace tovrik::bench;
  return LoadBenchMain(
      {"load_bench", "wrk nginx libnginx-mod-http-brotli-static",
       "[SECONDS [ROWS]] (the rows whose name, as list/none/64/1000, begins with ROWS)",
       kDefaultSeconds},
      argc, argv, [](int seconds, int count, char** arguments) {
        return Run(seconds, count > 2 ? arguments[2] : "");
      });
}
