#pragma once
// What every benchmark process sets before it starts: the offscreen screen, unless another one
// is asked for, and no proxy between it and 127.0.0.1.

#include <cstdlib>
#include <string>

namespace tovrik::bench {

inline void PrepareEnvironment() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const char* noProxy = std::getenv("no_proxy");
  const std::string hosts = noProxy != nullptr && *noProxy != '\0'
                                ? std::string(noProxy) + ",127.0.0.1"
                                : std::string("127.0.0.1");
  setenv("no_proxy", hosts.c_str(), 1);
}

}  // namespace tovrik::bench
