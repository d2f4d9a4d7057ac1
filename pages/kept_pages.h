#pragma once
// The pages kept for the window's life, so that choosing one shows it with no request: a
// message page for as long as it is among the newest kept (a posted message does not change),
// a list fetched ahead for one choice made soon after it arrived.

#include <chrono>
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

#include "net/http_transfer.h"

namespace tovrik {

class KeptPages {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Kind { Message, List };
  // Past either bound the oldest pages go.
  struct Bounds {
    std::size_t pages = 2'000;
    std::size_t bytes = std::size_t{32} << 20;
    std::chrono::milliseconds listLife{30'000};
  };

  KeptPages();
  explicit KeptPages(Bounds bounds);

  // Keeps `response` for `url`, in place of what was kept for it.
  void Keep(const std::string& url, HttpResponse response, Kind kind, Clock::time_point now);
  // The page kept for `url`, if any: a message page stays kept, a list is given once and only
  // within its life.
  std::optional<HttpResponse> Take(const std::string& url, Clock::time_point now);
  bool Holds(const std::string& url, Clock::time_point now) const;
  void Forget(const std::string& url);

  std::size_t pages() const { return order_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  struct Page {
    std::string url;
    HttpResponse response;
    Kind kind;
    Clock::time_point arrived;
    std::size_t bytes = 0;  // as counted when kept
  };
  using Order = std::list<Page>;  // oldest first

  bool Fresh(const Page& page, Clock::time_point now) const;
  void Drop(Order::iterator page);

  Bounds bounds_;
  Order order_;
  std::unordered_map<std::string, Order::iterator> byUrl_;
  std::size_t bytes_ = 0;
};

}  // namespace tovrik
