#include "app/board_pages.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "app/session_loop.h"

namespace tovrik {
namespace {

using Clock = KeptPages::Clock;

// A fetch ahead heard from this long ago may be held by the board; the next starts beside it
// rather than wait for the stall limit.
constexpr std::chrono::seconds kGiveWayAfter{3};

bool Quiet(const PageFetch& fetch, Clock::time_point now) {
  return now - fetch.lastProgress() >= kGiveWayAfter;
}

const HttpResponse* Fine(const PageOutcome& outcome) {
  const auto* response = std::get_if<HttpResponse>(&outcome);
  return response != nullptr && response->status >= 200 && response->status <= 299 ? response
                                                                                   : nullptr;
}

}  // namespace

BoardPages::BoardPages(SessionLoop& loop, const FetchLimits& limits, Arrived arrived)
    : loop_(loop), limits_(limits), arrived_(std::move(arrived)) {
  quiet_.setSingleShot(true);
  QObject::connect(&quiet_, &QTimer::timeout, [this] { StartWanted(); });
}

BoardPages::~BoardPages() = default;

void BoardPages::Choose(Chooser who, const std::string& url, Kind kind, PageWalk walk) {
  Abandon(who);
  if (who == Chooser::Line) wanted_.clear();
  if (auto kept = kept_.Take(url, Clock::now())) {
    arrived_({url, std::move(*kept), std::move(walk)});
    return;
  }
  chosen_[who] = url;
  const auto ahead = onTheirWay_.find(url);
  if (ahead != onTheirWay_.end()) {
    ahead->second.fetch->Choose(std::move(walk));
    return;
  }
  if (!loop_.session().multiplexes()) DropOpeningAhead();
  Start(url, kind, std::move(walk));
}

// Its connection's opening, a TLS handshake above all, would only hold the choice's own back;
// nothing was asked yet, and a later choice of its page asks anew. Where the board is known to
// multiplex, the choice shares that opening instead.
void BoardPages::DropOpeningAhead() {
  std::erase_if(onTheirWay_, [](const auto& page) {
    return !page.second.fetch->chosen() && page.second.fetch->opening();
  });
}

void BoardPages::Abandon(Chooser who) {
  const auto node = chosen_.extract(who);
  if (node.empty()) return;
  const auto chosen = onTheirWay_.find(node.mapped());
  if (chosen == onTheirWay_.end()) return;
  if (chosen->second.ahead) {
    chosen->second.fetch->LetGo();
  } else {
    onTheirWay_.erase(chosen);
  }
}

void BoardPages::Forget(const std::string& url) {
  kept_.Forget(url);
  onTheirWay_.erase(url);
}

void BoardPages::FetchAhead(std::vector<Wanted> pages) {
  wanted_.assign(std::make_move_iterator(pages.begin()), std::make_move_iterator(pages.end()));
  StartWanted();
}

bool BoardPages::choosing() const { return !chosen_.empty(); }

bool BoardPages::fetchingAhead() const {
  return std::any_of(onTheirWay_.begin(), onTheirWay_.end(),
                     [](const auto& page) { return !page.second.fetch->chosen(); });
}

std::size_t BoardPages::AheadOnTheirWay(bool countQuiet) const {
  const Clock::time_point now = Clock::now();
  return static_cast<std::size_t>(
      std::count_if(onTheirWay_.begin(), onTheirWay_.end(), [countQuiet, now](const auto& page) {
        const PageFetch& fetch = *page.second.fetch;
        return !fetch.chosen() && (countQuiet || !Quiet(fetch, now));
      }));
}

// Start may end the fetch before it returns, and Ended drops it: nothing of it is used after.
void BoardPages::Start(const std::string& url, Kind kind, PageWalk walk) {
  const bool ahead = walk == nullptr;
  auto fetch = std::make_unique<PageFetch>(loop_, url, limits_, std::move(walk),
                                           [this](FetchedPage page) { Ended(std::move(page)); });
  PageFetch& started = *fetch;
  onTheirWay_[url] = {std::move(fetch), kind, ahead};
  started.Start();
}

// Over HTTP/1.1 a second fetch ahead would take the connection kept for the next choice, or
// open a third.
std::size_t BoardPages::MostAheadAtOnce() const { return loop_.session().multiplexes() ? 2 : 1; }

// One quiet fetch ahead at most is let be beside the others, each on a connection of its own.
void BoardPages::StartWanted() {
  while (AheadOnTheirWay(false) < MostAheadAtOnce() && AheadOnTheirWay(true) <= MostAheadAtOnce() &&
         !wanted_.empty()) {
    const Wanted page = std::move(wanted_.front());
    wanted_.pop_front();
    if (onTheirWay_.contains(page.url) || kept_.Holds(page.url, Clock::now())) continue;
    Start(page.url, page.kind, nullptr);
  }
  WatchQuietAhead();
}

// Looks again when the fetch ahead heard from longest ago would give way, while pages wait.
void BoardPages::WatchQuietAhead() {
  quiet_.stop();
  if (wanted_.empty()) return;
  const Clock::time_point now = Clock::now();
  std::optional<Clock::time_point> next;
  for (const auto& [url, way] : onTheirWay_) {
    if (way.fetch->chosen() || Quiet(*way.fetch, now)) continue;
    const Clock::time_point givesWay = way.fetch->lastProgress() + kGiveWayAfter;
    if (!next || givesWay < *next) next = givesWay;
  }
  if (next) quiet_.start(std::chrono::ceil<std::chrono::milliseconds>(*next - now));
}

// Told from inside the fetch's end: dropping it here is what the fetch allows.
void BoardPages::Ended(FetchedPage page) {
  const auto ended = onTheirWay_.find(page.url);
  const OnItsWay way = {nullptr, ended->second.kind, ended->second.ahead};
  onTheirWay_.erase(ended);
  const bool chosen = page.walk != nullptr;
  const auto who = std::find_if(chosen_.begin(), chosen_.end(), [&page](const auto& waiting) {
    return waiting.second == page.url;
  });
  std::optional<Chooser> waiting;
  if (who != chosen_.end()) {
    waiting = who->first;
    chosen_.erase(who);
  }
  const HttpResponse* response = Fine(page.outcome);
  // A list is kept only for a choice still to come; a message page for any.
  if (response != nullptr && (way.kind == Kind::Message || !chosen)) {
    kept_.Keep(page.url, *response, way.kind, Clock::now());
  }
  if (chosen && response == nullptr && way.ahead && waiting) {
    chosen_[*waiting] = page.url;
    Start(page.url, way.kind, std::move(page.walk));
  } else if (chosen) {
    arrived_(std::move(page));
  }
  StartWanted();
}

}  // namespace tovrik
