// tovrik-board: serves the sample board (or a folder of topic files, as they change) on
// 127.0.0.1 until SIGINT or SIGTERM, or writes it out for nginx, or writes nginx's cache in front
// of it.

#include <pthread.h>

#include <csignal>
#include <iostream>
#include <optional>

#include "board/pages/sample_board.h"
#include "board/pages/topic_file.h"
#include "board/server/command_line.h"
#include "board/server/descriptor_limit.h"
#include "board/server/export.h"
#include "board/server/folder_watch.h"
#include "board/server/http_server.h"
#include "board/server/proxy_config.h"

namespace {

constexpr const char* kHost = "127.0.0.1";
// Descriptors kept for what is not a connection: the listening socket, the event loops, the
// standard streams.
constexpr std::size_t kOtherDescriptors = 64;
constexpr std::size_t kMaxConnections = 10'000;
constexpr int kListenFailed = 3;

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

std::size_t ConnectionLimit() {
  const std::size_t descriptors = tovrik::RaiseDescriptorLimit();
  if (descriptors >= kMaxConnections + kOtherDescriptors) return kMaxConnections;
  const std::size_t limit =
      descriptors > 2 * kOtherDescriptors ? descriptors - kOtherDescriptors : kOtherDescriptors;
  std::cerr << "tovrik-board: the limit of " << descriptors << " open files holds only " << limit
            << " connections\n";
  return limit;
}

// The sample board is built in and never changes; a data folder is looked at again and again.
std::optional<tovrik::TopicFolder> DataFolder(const tovrik::BoardOptions& options) {
  if (!options.dataFolder) return std::nullopt;
  return std::make_optional<tovrik::TopicFolder>(*options.dataFolder, options.charset, std::cerr);
}

// The signals are blocked in every thread and taken by sigwait, so stopping the server never
// happens inside a signal handler. The watch ends first, cutting a reading short, then the
// server.
int Serve(const tovrik::BoardOptions& options) {
  std::optional<tovrik::TopicFolder> folder = DataFolder(options);
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    tovrik::BoardHttpServer server(folder
                                       ? folder->pages()
                                       : tovrik::StorePages(tovrik::SampleBoard(), options.charset,
                                                            tovrik::SampleBoardModified()),
                                   kHost, options.port, ConnectionLimit());
    std::optional<tovrik::FolderWatch> watch;
    if (folder) {
      // Each reading that changed the pages makes a new board; the one before it lives on
      // until the answers made from it are sent and each event loop has taken the new one, an
      // idle loop only at its next request (PublishedBoard).
      watch.emplace(std::move(*folder),
                    [&server](const tovrik::StoredBoard& pages) { server.Publish(pages); });
    }
    std::cout << "tovrik-board: listening on http://" << kHost << ":" << options.port << " ("
              << tovrik::CharsetLabel(options.charset) << ")" << std::endl;
    int signal = 0;
    sigwait(&signals, &signal);
  } catch (const tovrik::ListenError& error) {
    std::cerr << "tovrik-board: " << error.what() << "\n";
    return kListenFailed;
  }
  return 0;
}

int Export(const tovrik::BoardOptions& options) {
  const tovrik::Board board =
      options.dataFolder ? tovrik::LoadBoard(*options.dataFolder) : tovrik::SampleBoard();
  const std::filesystem::path& folder = *options.exportFolder;
  const std::size_t pages =
      // nginx gives each file its own Last-Modified.
      tovrik::ExportBoard(tovrik::StorePages(board, options.charset, 0), folder, options.port);
  std::cout << "tovrik-board: " << pages << " pages written to " << folder.string() << "; include "
            << (folder / "nginx.conf").string() << " in nginx's http block\n";
  return 0;
}

int ProxyConfig(const tovrik::BoardOptions& options) {
  const std::filesystem::path file =
      tovrik::WriteProxyConfig(*options.proxyFolder, options.port, options.upstream);
  std::cout << "tovrik-board: " << file.string() << " written; include it in nginx's http block\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const tovrik::BoardOptions options =
        tovrik::ParseCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
    if (options.help) {
      std::cout << tovrik::kBoardUsage;
      return 0;
    }
    if (options.version) {
      std::cout << "tovrik-board " TOVRIK_VERSION "\n";
      return 0;
    }
    if (options.exportFolder) return Export(options);
    if (options.proxyFolder) return ProxyConfig(options);
    return Serve(options);
  } catch (const tovrik::UsageError& error) {
    std::cerr << "tovrik-board: " << error.what() << "\n" << tovrik::kBoardUsage;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "tovrik-board: " << error.what() << "\n";
    return 1;
  }
}
