// What a client writes that the board reads by hand: the request target, a Host, an HTTP date
// and the conditional fields. The input's lines are the target, Host, If-Match, If-None-Match,
// If-Modified-Since and If-Unmodified-Since. None may crash, a path read must be resolved, a
// date read must be the one it writes, and a condition has one of its three answers.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "board/server/http_date.h"
#include "board/server/preconditions.h"
#include "board/server/request_target.h"
#include "fuzz/fuzz_support.h"

namespace tovrik::fuzz {
namespace {

constexpr std::time_t kNow = 1'798'000'000;

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (lines.size() < 6) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  lines.resize(6);
  return lines;
}

void CheckTarget(const std::string& target) {
  try {
    const std::string path = ReadRequestTarget(target).path;
    Require(path.starts_with('/'), "a path read starts with /");
    Require(path.find("//") == std::string::npos, "a path read has no empty segment");
    Require(path.find("/./") == std::string::npos && path.find("/../") == std::string::npos,
            "a path read has no dot segment");
  } catch (const BadTarget&) {
  }
}

void CheckDate(const std::string& text) {
  const std::optional<std::time_t> time = ParseHttpDate(text, kNow);
  if (time) Require(ParseHttpDate(HttpDate(*time), kNow) == time, "a date read is the one written");
}

}  // namespace
}  // namespace tovrik::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovrik;
  const std::vector<std::string> lines =
      fuzz::Lines(std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::CheckTarget(lines[0]);
  IsValidHost(lines[1]);
  for (std::size_t i = 4; i < 6; ++i) fuzz::CheckDate(lines[i]);
  const auto present = [](const std::string& line) {
    return line.empty() ? std::nullopt : std::optional<std::string>(line);
  };
  const Preconditions fields{present(lines[2]), present(lines[3]), present(lines[4]),
                             present(lines[5])};
  const int status =
      ConditionalStatus(fields, "\"0123456789abcdef01234567\"", fuzz::kNow, fuzz::kNow);
  fuzz::Require(status == 200 || status == 304 || status == 412,
                "a condition's answer is 200, 304 or 412");
  return 0;
}
