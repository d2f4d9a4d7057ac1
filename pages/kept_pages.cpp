/*
 * Keeps fetched responses in memory: a list in order of arrival owns the pages, a map leads from
 * each address to its place there, and a running total counts their bytes. Keep, Take and Forget
 * remove pages through Drop alone, so the three stay in step.
 */
#include "pages/kept_pages.h"

#include <utility>

namespace tovrik {

KeptPages::KeptPages() : KeptPages(Bounds{}) {}

KeptPages::KeptPages(Bounds bounds) : bounds_(bounds) {}

bool KeptPages::Fresh(const Page& page, Clock::time_point now) const {
  return page.kind == Kind::Message || now - page.arrived < bounds_.listLife;
}

void KeptPages::Drop(Order::iterator page) {
  bytes_ -= page->bytes;
  // The map entry goes first, while the page whose address is its key still exists.
  byUrl_.erase(page->url);
  order_.erase(page);
}

void KeptPages::Keep(const std::string& url, HttpResponse response, Kind kind,
                     Clock::time_point now) {
  if (const auto kept = byUrl_.find(url); kept != byUrl_.end()) Drop(kept->second);
  const std::size_t bytes = url.size() + response.contentType.size() + response.body.size();
  order_.push_back({url, std::move(response), kind, now, bytes});
  byUrl_[url] = std::prev(order_.end());
  // A page larger than the byte bound by itself empties the list, itself last.
  bytes_ += bytes;
  while (order_.size() > bounds_.pages || bytes_ > bounds_.bytes) Drop(order_.begin());
}

std::optional<HttpResponse> KeptPages::Take(const std::string& url, Clock::time_point now) {
  const auto kept = byUrl_.find(url);
  if (kept == byUrl_.end()) return std::nullopt;
  const Order::iterator page = kept->second;
  if (!Fresh(*page, now)) {
    Drop(page);
    return std::nullopt;
  }
  if (page->kind == Kind::Message) return page->response;
  // Drop subtracts the size stored by Keep, so emptying the body first leaves the total right.
  HttpResponse response = std::move(page->response);
  Drop(page);
  return response;
}

bool KeptPages::Holds(const std::string& url, Clock::time_point now) const {
  const auto kept = byUrl_.find(url);
  return kept != byUrl_.end() && Fresh(*kept->second, now);
}

void KeptPages::Forget(const std::string& url) {
  if (const auto kept = byUrl_.find(url); kept != byUrl_.end()) Drop(kept->second);
}

}  // namespace tovrik
