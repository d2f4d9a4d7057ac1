#pragma once
// A board that never answers: it accepts every connection on 127.0.0.1, counts it, and holds it
// open, reading nothing and sending nothing, until it is destroyed.

#include <atomic>
#include <string>
#include <vector>

#include "tests/support/loopback_acceptor.h"

namespace tovrik::test {

class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  // "http://127.0.0.1:PORT", without a trailing slash.
  std::string BaseUrl() const { return acceptor_.BaseUrl(); }
  int accepted() const { return accepted_; }

 private:
  std::atomic<int> accepted_ = 0;
  std::vector<int> held_;
  LoopbackAcceptor acceptor_;  // after what its thread fills in
};

}  // namespace tovrik::test
