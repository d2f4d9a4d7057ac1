#pragma once
// A listener on 127.0.0.1 whose queue of one is full of connections of its own and that accepts
// nothing: the kernel drops every further SYN, so a connect to it is never refused and never
// made.

#include <string>
#include <vector>

namespace tovrik::test {

class FullQueue {
 public:
  FullQueue();
  ~FullQueue();
  FullQueue(const FullQueue&) = delete;
  FullQueue& operator=(const FullQueue&) = delete;

  int port() const { return port_; }
  std::string BaseUrl() const;

 private:
  int port_ = 0;
  int listener_;
  std::vector<int> fillers_;
};

}  // namespace tovrik::test
