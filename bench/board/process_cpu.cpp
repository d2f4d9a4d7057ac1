#include "bench/board/process_cpu.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tovrik::bench {
namespace {

struct ProcessStat {
  pid_t parent = 0;
  double cpuSeconds = 0;
};

// /proc/PID/stat: the name in parentheses may hold spaces, so the fields are counted from the
// last ")": state, ppid, ... utime is field 14 and stime 15 of the whole line.
bool ReadStat(const std::filesystem::path& file, ProcessStat& stat) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return false;
  const std::size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos) return false;
  std::istringstream fields(line.substr(nameEnd + 1));
  std::string state;
  long long skipped = 0;
  long long user = 0;
  long long system = 0;
  fields >> state >> stat.parent;
  for (int field = 5; field <= 13; ++field) fields >> skipped;
  fields >> user >> system;
  if (!fields) return false;
  stat.cpuSeconds = static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return true;
}

}  // namespace

double CpuSecondsWithChildren(pid_t pid) {
  ProcessStat own;
  if (!ReadStat("/proc/" + std::to_string(pid) + "/stat", own)) {
    throw std::runtime_error("CpuSecondsWithChildren: no process " + std::to_string(pid));
  }
  double seconds = own.cpuSeconds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    ProcessStat child;
    // A process may end between the listing and the reading.
    if (ReadStat(entry.path() / "stat", child) && child.parent == pid) seconds += child.cpuSeconds;
  }
  return seconds;
}

}  // namespace tovrik::bench
