// A viewer killed (SIGKILL) while it writes read marks, again and again: each run a writer
// notes marks as fast as it can for a while (a different while each run, so the kill falls
// anywhere in a transaction), is killed, and the store is opened again. Counts the runs in
// which the store opened, whole and without a word, and the marks the writer had told as
// committed that were not in the store; times the opening after the kill (closing not counted).
//
//   build-bench/bench/marks/read_marks_kill_bench   (200 runs of one benchmark)

#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <set>

#include "pages/read_marks.h"
#include "tests/support/mark_writer_process.h"
#include "tests/support/temp_folder.h"

namespace tovrik {
namespace {

using std::chrono::microseconds;

constexpr int kRuns = 200;

void KilledWhileWriting(benchmark::State& state) {
  const test::TempFolder folder;
  const std::filesystem::path file = folder.path() / "tovrik" / "read-marks.sqlite";
  std::set<std::int64_t> committed;
  std::int64_t next = 1;
  std::int64_t opened = 0;
  std::int64_t lost = 0;
  std::int64_t lostWithinLastSecond = 0;
  std::int64_t problems = 0;
  std::int64_t killedBeforeAMark = 0;  // while it started or made the store
  std::uint32_t seed = 12345;
  for (auto _ : state) {
    state.PauseTiming();
    seed = seed * 1'103'515'245u + 12'345u;
    // 2 to 50 ms of writing; the first few ms are the process starting and opening the store.
    const microseconds writing(2'000 + (seed >> 8) % 48'000);
    std::set<std::int64_t> told;
    {
      test::MarkWriterProcess writer(file, "usdjpy", next, 0);
      writer.ReadCommittedFor(writing);
      writer.End(SIGKILL);
      told = writer.committed();
    }
    state.ResumeTiming();
    ReadMarksOpening opening = ReadMarks::Open(file);
    state.PauseTiming();
    if (!opening.problem.empty()) ++problems;
    committed.insert(told.begin(), told.end());
    if (told.empty()) ++killedBeforeAMark;
    if (!opening.marks) {
      state.ResumeTiming();
      continue;
    }
    ++opened;
    const std::set<std::int64_t> inStore = opening.marks->Opened(test::kWrittenBoard, u"usdjpy");
    // The store keeps a topic's highest numbers only; those it may have dropped are no loss.
    const std::int64_t lowestKept = inStore.empty() ? 0 : *inStore.begin();
    for (const std::int64_t number : committed) {
      if (number < lowestKept || inStore.count(number)) continue;
      ++lost;
      if (told.count(number)) ++lostWithinLastSecond;  // this run's writing is under a second
    }
    if (!committed.empty()) next = *committed.rbegin() + 2;
    opening.marks.reset();  // closing is the viewer's end, not its start
    state.ResumeTiming();
  }
  state.counters["runs"] = static_cast<double>(state.iterations());
  state.counters["opened"] = static_cast<double>(opened);
  state.counters["with_problem"] = static_cast<double>(problems);
  state.counters["killed_before_a_mark"] = static_cast<double>(killedBeforeAMark);
  state.counters["marks_committed"] = static_cast<double>(committed.size());
  state.counters["lost"] = static_cast<double>(lost);
  state.counters["lost_of_last_second"] = static_cast<double>(lostWithinLastSecond);
}
BENCHMARK(KilledWhileWriting)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovrik

BENCHMARK_MAIN();
