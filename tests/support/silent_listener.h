#pragma once
// A board that never answers: it accepts every connection on 127.0.0.1, counts it, and holds it
// open, reading nothing and sending nothing, until it is destroyed.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tovrik::test {

class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  // "http://127.0.0.1:PORT", without a trailing slash.
  std::string BaseUrl() const;
  int accepted() const { return accepted_; }

 private:
  void Serve();

  int listener_ = -1;
  int port_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::atomic<int> accepted_ = 0;
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace tovrik::test
