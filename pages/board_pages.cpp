#include "pages/board_pages.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace tovrik {
namespace {

using Clock = KeptPages::Clock;

const Validators kNoValidators;

bool Unchanged(const TransferOutcome& outcome, bool askedIfChanged) {
  const auto* response = std::get_if<HttpResponse>(&outcome);
  return askedIfChanged && response != nullptr && response->status == 304;
}

// A fetch ahead heard from this long ago may be held by the board; the next starts beside it
// rather than wait for the stall limit.
constexpr std::chrono::seconds kGiveWayAfter{3};

bool Quiet(const HttpTransfer& transfer, Clock::time_point now) {
  return now - transfer.lastActivity() >= kGiveWayAfter;
}

}  // namespace

BoardPages::BoardPages(HttpSession& session, const FetchLimits& limits, Arrived arrived, Busy busy,
                       Wake wake)
    : session_(session),
      limits_(limits),
      arrived_(std::move(arrived)),
      busy_(std::move(busy)),
      wake_(std::move(wake)) {}

BoardPages::~BoardPages() {
  refresh_.reset();
  onTheirWay_.clear();
  TellBusy();
}

void BoardPages::Choose(Chooser who, const std::string& url, Kind kind, PageWalk walk, Ask ask) {
  Abandon(who);
  if (who == Chooser::Line) wanted_.clear();
  if (ask == Ask::IfChanged) {
    kept_.Forget(url);
    onTheirWay_.erase(url);
  } else if (auto kept = kept_.Take(url, Clock::now())) {
    Arrive({url, std::move(*kept), std::move(walk)}, kind, who);
    TellBusy();
    return;
  }
  const auto ahead = onTheirWay_.find(url);
  if (ahead != onTheirWay_.end()) {
    ahead->second.chooser = who;
    ahead->second.walk = std::move(walk);
  } else {
    if (!session_.multiplexes()) DropOpeningAhead();
    Start(url, kind, who, std::move(walk), ask);
  }
  TellBusy();
}

// A list a line chose is the one it may ask again if changed.
void BoardPages::Arrive(FetchedPage page, Kind kind, Chooser who) {
  const auto* response = std::get_if<HttpResponse>(&page.outcome);
  if (kind == Kind::List && who == Chooser::Line && response != nullptr && Succeeded(*response)) {
    Remember(page.url, response->validators);
  }
  arrived_(std::move(page));
}

void BoardPages::Remember(const std::string& url, Validators validators) {
  if (validators.empty()) {
    validators_.erase(url);
  } else {
    validators_[url] = std::move(validators);
  }
}

const Validators& BoardPages::IfChanged(const std::string& url, Ask ask) const {
  const auto remembered = validators_.find(url);
  return ask == Ask::Plain || remembered == validators_.end() ? kNoValidators : remembered->second;
}

void BoardPages::Refresh(const std::string& url, Ask ask, Arrived refreshed) {
  StopRefresh();
  refreshed_ = std::move(refreshed);
  const bool askedIfChanged = !IfChanged(url, ask).empty();
  const HttpTransfer::Ended ended = [this, url, askedIfChanged](TransferOutcome outcome) {
    refresh_.reset();
    const Arrived refreshed = std::move(refreshed_);
    const bool unchanged = Unchanged(outcome, askedIfChanged);
    refreshed({url, std::move(outcome), nullptr, unchanged});
  };
  try {
    refresh_ = std::make_unique<HttpTransfer>(session_, url, limits_, ended,
                                              ConnectionUse::LeaveTheLastIdle, IfChanged(url, ask));
  } catch (const TransferError& error) {
    ended(error);
  }
}

void BoardPages::StopRefresh() {
  refresh_.reset();
  refreshed_ = nullptr;
}

// Its connection's opening, a TLS handshake above all, would only hold the choice's own back;
// nothing was asked yet, and a later choice of its page asks anew. Where the board is known to
// multiplex, the choice shares that opening instead.
void BoardPages::DropOpeningAhead() {
  std::erase_if(onTheirWay_, [](const auto& way) {
    return !way.second.chooser && way.second.transfer && way.second.transfer->opening();
  });
}

void BoardPages::Abandon(Chooser who) {
  const auto chosen = ChosenBy(who);
  if (chosen == onTheirWay_.end()) return;
  if (chosen->second.startedAhead) {
    chosen->second.chooser.reset();
    chosen->second.walk = nullptr;
  } else {
    onTheirWay_.erase(chosen);
  }
  TellBusy();
}

void BoardPages::Forget(const std::string& url) {
  kept_.Forget(url);
  onTheirWay_.erase(url);
  TellBusy();
}

void BoardPages::FetchAhead(std::vector<Wanted> pages) {
  wanted_.assign(std::make_move_iterator(pages.begin()), std::make_move_iterator(pages.end()));
  StartWanted();
}

bool BoardPages::choosing() const {
  return std::any_of(onTheirWay_.begin(), onTheirWay_.end(),
                     [](const auto& way) { return way.second.chooser.has_value(); });
}

bool BoardPages::waiting(Chooser who) const {
  return std::any_of(onTheirWay_.begin(), onTheirWay_.end(),
                     [who](const auto& way) { return way.second.chooser == who; });
}

BoardPages::Ways::iterator BoardPages::ChosenBy(Chooser who) {
  return std::find_if(onTheirWay_.begin(), onTheirWay_.end(),
                      [who](const auto& way) { return way.second.chooser == who; });
}

std::size_t BoardPages::AheadOnTheirWay(bool countQuiet) const {
  const Clock::time_point now = Clock::now();
  return static_cast<std::size_t>(
      std::count_if(onTheirWay_.begin(), onTheirWay_.end(), [countQuiet, now](const auto& way) {
        return !way.second.chooser &&
               (countQuiet || !way.second.transfer || !Quiet(*way.second.transfer, now));
      }));
}

// A transfer that cannot start ends as any other, through its end, before Start returns; Ended
// drops its record, so nothing of it is used after.
void BoardPages::Start(const std::string& url, Kind kind, std::optional<Chooser> chooser,
                       PageWalk walk, Ask ask) {
  const Validators& ifChanged = IfChanged(url, ask);
  OnItsWay& way = onTheirWay_[url];
  way = {nullptr, kind, chooser, std::move(walk), !chooser, !ifChanged.empty()};
  const HttpTransfer::Ended ended = [this, url](TransferOutcome outcome) {
    Ended(url, std::move(outcome));
  };
  try {
    way.transfer = std::make_unique<HttpTransfer>(
        session_, url, limits_, ended,
        chooser ? ConnectionUse::AnyIdle : ConnectionUse::LeaveTheLastIdle, ifChanged);
  } catch (const TransferError& error) {
    ended(error);
  }
}

// Over HTTP/1.1 a second fetch ahead would take the connection kept for the next choice, or
// open a third.
std::size_t BoardPages::MostAheadAtOnce() const { return session_.multiplexes() ? 2 : 1; }

// One quiet fetch ahead at most is let be beside the others, each on a connection of its own.
void BoardPages::StartWanted() {
  while (AheadOnTheirWay(false) < MostAheadAtOnce() && AheadOnTheirWay(true) <= MostAheadAtOnce() &&
         !wanted_.empty()) {
    const Wanted page = std::move(wanted_.front());
    wanted_.pop_front();
    if (onTheirWay_.contains(page.url) || kept_.Holds(page.url, Clock::now())) continue;
    Start(page.url, page.kind, std::nullopt, nullptr, Ask::Plain);
  }
  WatchQuietAhead();
}

// Looks again when the fetch ahead heard from longest ago would give way, while pages wait.
void BoardPages::WatchQuietAhead() {
  if (wanted_.empty()) return;
  const Clock::time_point now = Clock::now();
  std::optional<Clock::time_point> next;
  for (const auto& [url, way] : onTheirWay_) {
    if (way.chooser || !way.transfer || Quiet(*way.transfer, now)) continue;
    const Clock::time_point givesWay = way.transfer->lastActivity() + kGiveWayAfter;
    if (!next || givesWay < *next) next = givesWay;
  }
  if (next) wake_(std::chrono::ceil<std::chrono::milliseconds>(*next - now));
}

// Told from inside the transfer's end: dropping it here is what the transfer allows. The wait
// cursor is down before a box can show why the page did not come.
void BoardPages::Ended(std::string url, TransferOutcome outcome) {
  const auto ended = onTheirWay_.find(url);
  OnItsWay way = std::move(ended->second);
  onTheirWay_.erase(ended);
  way.transfer.reset();
  const auto* response = std::get_if<HttpResponse>(&outcome);
  const bool fine = response != nullptr && Succeeded(*response);
  // A list is kept only for a choice still to come; a message page for any.
  if (fine && (way.kind == Kind::Message || !way.chooser)) {
    kept_.Keep(url, *response, way.kind, Clock::now());
  }
  if (way.chooser && !fine && way.startedAhead) {
    Start(url, way.kind, way.chooser, std::move(way.walk), Ask::Plain);
    TellBusy();
  } else {
    TellBusy();
    const bool unchanged = Unchanged(outcome, way.askedIfChanged);
    if (way.chooser) {
      Arrive({std::move(url), std::move(outcome), std::move(way.walk), unchanged}, way.kind,
             *way.chooser);
    }
  }
  StartWanted();
}

void BoardPages::TellBusy() {
  const bool waiting = choosing();
  if (waiting == busyTold_) return;
  busyTold_ = waiting;
  busy_(waiting);
}

}  // namespace tovrik
