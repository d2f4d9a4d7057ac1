/*
 * Turns a start time into elapsed seconds, and samples into their median; the steady clock never
 * runs backwards, so no duration is negative.
 */
#pragma once
// Medians of timed samples, and a clock for taking them.

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace tovrik::bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Taken by value because nth_element reorders the samples.
inline double Median(std::vector<double> samples) {
  if (samples.empty()) throw std::invalid_argument("Median of no samples");
  const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  std::nth_element(samples.begin(), middle, samples.end());
  if (samples.size() % 2 != 0) return *middle;
  // For an even count, the lower middle is the largest value before `middle`: 4, 1, 3, 2 gives (3
  // + 2) / 2 = 2.5.
  return (*middle + *std::max_element(samples.begin(), middle)) / 2;
}

}  // namespace tovrik::bench
