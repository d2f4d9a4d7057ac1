#pragma once
// The read marks written by mark_writer, a child process of the store's tests and benchmark.

#include <string_view>

namespace tovrik::test {

inline constexpr std::string_view kWrittenBoard = "http://127.0.0.1:8061";

}  // namespace tovrik::test
