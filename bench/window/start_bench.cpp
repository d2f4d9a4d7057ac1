// Start as whole processes: from fork to the window painted with the sample topic list, and the
// peak resident memory from wait4, for the viewer (start_window) beside an empty Qt Widgets
// window of the same size (empty_window), both offscreen; also the empty window with the topic
// lines in one list (text_window), the floor for a window that shows Japanese text. The runs
// alternate; prints medians and the ratios to the empty window.
//   start_bench [runs]   (default 40 of each)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/environment.h"
#include "bench/support/sample_stats.h"

namespace tovrik::bench {
namespace {

struct StartSample {
  double seconds = 0;  // fork to "shown"
  double peakKib = 0;  // ru_maxrss; it counts the fork before exec too, a few MB of this program
};

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Its stderr goes nowhere: Qt warns there about the session on every start.
[[noreturn]] void RunChild(const char* program, const char* folder, int output) {
  const int nowhere = open("/dev/null", O_WRONLY);
  if (chdir(folder) != 0 || dup2(output, STDOUT_FILENO) < 0 || dup2(nowhere, STDERR_FILENO) < 0) {
    _exit(126);
  }
  execl(program, program, static_cast<char*>(nullptr));
  _exit(127);
}

bool ReadShown(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line == "shown";
}

StartSample StartOnce(const char* program, const char* folder) {
  int output[2];
  if (pipe(output) != 0) Fail("pipe");
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    close(output[0]);
    RunChild(program, folder, output[1]);
  }
  close(output[1]);
  const bool shown = ReadShown(output[0]);
  StartSample sample{SecondsSince(start), 0};
  close(output[0]);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) Fail("wait4");
  if (!shown || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(std::string(program) + " did not report its window and end well; " +
                             "run it in " + folder + " with QT_QPA_PLATFORM=offscreen to see why");
  }
  sample.peakKib = static_cast<double>(usage.ru_maxrss);
  return sample;
}

struct Figures {
  double seconds;
  double peakKib;
};

Figures Medians(const std::vector<StartSample>& samples) {
  std::vector<double> seconds, peaks;
  for (const StartSample& sample : samples) {
    seconds.push_back(sample.seconds);
    peaks.push_back(sample.peakKib);
  }
  return {Median(seconds), Median(peaks)};
}

void Print(const char* what, const Figures& f, const Figures& empty) {
  std::printf("%-13s %7.2f ms to shown (%4.2fx) | peak RSS %6.0f KiB (%4.2fx)\n", what,
              f.seconds * 1e3, f.seconds / empty.seconds, f.peakKib, f.peakKib / empty.peakKib);
}

int Run(int runs) {
  PrepareEnvironment();
  const std::vector<const char*> programs = {TOVRIK_START_WINDOW, TOVRIK_EMPTY_WINDOW,
                                             TOVRIK_TEXT_WINDOW};
  std::vector<std::vector<StartSample>> samples(programs.size());
  for (const char* program : programs) StartOnce(program, TOVRIK_SAMPLE_FOLDER);  // warms caches
  for (int run = 0; run < runs; ++run) {
    // The order turns every round, so no program always follows the same one.
    for (std::size_t k = 0; k < programs.size(); ++k) {
      const std::size_t p = (k + static_cast<std::size_t>(run)) % programs.size();
      samples[p].push_back(StartOnce(programs[p], TOVRIK_SAMPLE_FOLDER));
    }
  }
  const Figures viewer = Medians(samples[0]);
  const Figures empty = Medians(samples[1]);
  std::printf(
      "start, medians of %d runs each (offscreen); in brackets the ratio to the empty "
      "window (target <= 1.2 for the viewer)\n",
      runs);
  Print("viewer", viewer, empty);
  Print("empty window", empty, empty);
  Print("text window", Medians(samples[2]), empty);
  return 0;
}

}  // namespace
}  // namespace tovrik::bench

int main(int argc, char** argv) {
  try {
    return tovrik::bench::Run(argc > 1 ? std::atoi(argv[1]) : 40);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "start_bench: %s\n", error.what());
    return 1;
  }
}
