#pragma once
// The real window as the benchmarks drive it, on the sample topics: a failure it would show is
// kept instead of a box, and End does not end the benchmark. TOVRIK_SAMPLE_TOPIC_FILE comes
// with tovrik_bench_support.

#include <QCoreApplication>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/window_driver.h"

namespace tovrik::bench {

using test::TestWindow;

// The window on the sample topics, shown, its first event pass done.
inline std::unique_ptr<TestWindow> OpenWindow(const std::string& boardBase) {
  auto window = test::OpenWindow(
      WindowSettings{boardBase, FetchLimits{}, std::filesystem::path(TOVRIK_SAMPLE_TOPIC_FILE)});
  QCoreApplication::processEvents();
  return window;
}

// The event loop until `done`, asleep between events rather than spinning.
inline void RunLoopUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace tovrik::bench
