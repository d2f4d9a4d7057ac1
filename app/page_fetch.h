#pragma once
// One page on its way on the window's kept connections, driven by the window's event loop
// (SessionLoop). The fetch holds its address and, once chosen, the walk its page goes to; the
// wait cursor is up while a choice waits for it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "net/http_transfer.h"

namespace tovrik {

class SessionLoop;

class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// What a page fetch ends with: the transfer's outcome, or no libcurl to make it with.
using PageOutcome = std::variant<HttpResponse, TransferError, HttpClientUnavailable>;
using PageWalk = std::function<void(const std::u16string& page)>;

// What a fetch hands over at its end.
struct FetchedPage {
  std::string url;
  PageOutcome outcome;
  PageWalk walk;  // empty for a page fetched ahead that no choice waits for
};

class PageFetch {
 public:
  using Ended = std::function<void(FetchedPage page)>;

  // `walk` empty: a page fetched ahead of its choice, silently. `loop` must outlive the fetch.
  PageFetch(SessionLoop& loop, std::string url, const FetchLimits& limits, PageWalk walk,
            Ended ended);
  // Drops a transfer still on its way, and its connection, without waiting for the server or
  // for a name being resolved.
  ~PageFetch();
  PageFetch(const PageFetch&) = delete;
  PageFetch& operator=(const PageFetch&) = delete;

  // Starts the GET and returns; `ended` is called once, from the event loop or, for a transfer
  // that cannot start, before Start returns. It may destroy the fetch.
  void Start();

  const std::string& url() const { return url_; }
  bool chosen() const { return walk_ != nullptr; }
  // When the fetch started, or last had bytes to read.
  HttpSession::Clock::time_point lastProgress() const;
  // Its connection still being opened, nothing asked of the board yet.
  bool opening() const { return transfer_ && transfer_->opening(); }
  // A choice now waits for this page: `walk` gets it, with the wait cursor up until then.
  void Choose(PageWalk walk);
  // The choice went elsewhere: the page is still fetched, as ahead.
  void LetGo();

 private:
  void End(PageOutcome outcome);

  SessionLoop& loop_;
  std::string url_;
  FetchLimits limits_;
  PageWalk walk_;
  Ended ended_;
  std::optional<BusyCursor> busy_;
  std::unique_ptr<HttpTransfer> transfer_;
};

}  // namespace tovrik
