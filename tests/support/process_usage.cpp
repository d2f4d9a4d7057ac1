/*
 * Reads a process's figures from the text files under /proc, where a file that cannot be opened
 * reads as empty and gives zero.
 */
#include "tests/support/process_usage.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace tovrik::test {

std::chrono::milliseconds ProcessorTime(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name may itself hold spaces and parentheses, as in "7 (a) b) S", so only the last one ends
  // it.
  const std::size_t nameEnd = all.rfind(')');
  if (nameEnd == std::string::npos) return std::chrono::milliseconds(0);
  // Past the name, whatever it holds: fields 14 and 15 are utime and stime, in clock ticks.
  std::istringstream fields(all.substr(nameEnd + 2));
  std::string field;
  long ticks = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index >= 14) ticks += std::stol(field);
  }
  // At 100 ticks a second, 250 ticks give 2500 ms.
  return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

double PeakResidentMegabytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line counts in kB: 204800 gives 200.
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

}  // namespace tovrik::test
