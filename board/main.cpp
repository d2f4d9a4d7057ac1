// tovrik-board: serves the sample board (or a folder of topic files) on 127.0.0.1 until
// SIGINT or SIGTERM, or writes it out for nginx.

#include <httplib.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#include "board/board_export.h"
#include "board/board_http_server.h"
#include "board/board_server.h"
#include "board/board_topic_file.h"
#include "board/command_line.h"
#include "board/sample_board.h"

namespace {

constexpr const char* kHost = "127.0.0.1";

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

// The signals are blocked in every thread and taken by sigwait, so stopping the server never
// happens inside a signal handler.
int Serve(const tovrik::BoardOptions& options) {
  const tovrik::Board board =
      options.dataFolder ? tovrik::LoadBoard(*options.dataFolder) : tovrik::SampleBoard();
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  tovrik::BoardHttpServer server;
  tovrik::AddBoardHandlers(server, board, options.charset);
  if (!server.BindToPort(kHost, options.port)) {
    std::cerr << "tovrik-board: cannot listen on " << kHost << ":" << options.port << "\n";
    return 1;
  }
  std::atomic<bool> ended = false;
  std::atomic<bool> stopping = false;
  std::thread listener([&] {
    server.listen_after_bind();
    ended = true;
    if (!stopping) kill(getpid(), SIGTERM);  // wakes the sigwait below
  });
  // stop() does nothing before the accept loop runs.
  while (!server.is_running() && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (server.is_running()) {
    std::cout << "tovrik-board: listening on http://" << kHost << ":" << options.port << " ("
              << tovrik::CharsetLabel(options.charset) << ")" << std::endl;
    int signal = 0;
    sigwait(&signals, &signal);
  }
  const bool failed = ended && !stopping;
  stopping = true;
  server.stop();
  listener.join();
  if (failed) {
    std::cerr << "tovrik-board: the server on " << kHost << ":" << options.port << " failed\n";
    return 1;
  }
  return 0;
}

int Export(const tovrik::BoardOptions& options) {
  const tovrik::Board board =
      options.dataFolder ? tovrik::LoadBoard(*options.dataFolder) : tovrik::SampleBoard();
  const std::filesystem::path& folder = *options.exportFolder;
  const std::size_t pages =
      tovrik::ExportBoard(tovrik::StorePages(board, options.charset), folder, options.port);
  std::cout << "tovrik-board: " << pages << " pages written to " << folder.string() << "; include "
            << (folder / "nginx.conf").string() << " in nginx's http block\n";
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
    if (options.exportFolder) return Export(options);
    return Serve(options);
  } catch (const tovrik::UsageError& error) {
    std::cerr << "tovrik-board: " << error.what() << "\n" << tovrik::kBoardUsage;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "tovrik-board: " << error.what() << "\n";
    return 1;
  }
}
