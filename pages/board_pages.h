#pragma once
// The board's pages as the window asks for them: the one its reader chose, and those most
// likely chosen next, fetched ahead on the same kept connections, silently: two at once where
// one connection carries both (HTTP/2), else one at a time, on a connection other than the one
// kept for the next choice. A chosen page that is kept shows at once, one on its way ahead is
// waited for, and one whose fetch ahead failed is fetched again as any choice. A fetch ahead
// that hears nothing for a few seconds gives way to the next, once. A list chosen by a line
// may be asked again only if it changed since, by the validators of its last answer; and the
// page the window shows may be refreshed, silently and one at a time, beside it all.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/http_transfer.h"
#include "pages/kept_pages.h"

namespace tovrik {

using PageWalk = std::function<void(const std::u16string& page)>;

// A chosen page as its fetch ended, or as it was kept, with the walk its choice gave.
struct FetchedPage {
  std::string url;
  TransferOutcome outcome;
  PageWalk walk;
  // The board answered 304 to a request asked if changed: the page is as last shown.
  bool unchanged = false;
};

class BoardPages {
 public:
  using Kind = KeptPages::Kind;
  // Who waits for a chosen page: the reader's choice of a line, or the older rows the end of
  // List2 asks for. Each has one page at most, and neither takes the other's place.
  enum class Chooser { Line, OlderRows };
  struct Wanted {
    std::string url;
    Kind kind;
  };
  // A request asked only if the page changed since its validators were remembered.
  enum class Ask { Plain, IfChanged };
  using Arrived = std::function<void(FetchedPage page)>;
  // Told true once a choice waits for a page on its way, false once none does.
  using Busy = std::function<void(bool waiting)>;
  // Asks for LookAgain to be called after this long, in place of any earlier ask.
  using Wake = std::function<void(std::chrono::milliseconds after)>;

  // `arrived` gets each chosen page, or why it did not come; `session` must outlive this.
  BoardPages(HttpSession& session, const FetchLimits& limits, Arrived arrived, Busy busy,
             Wake wake);
  ~BoardPages();
  BoardPages(const BoardPages&) = delete;
  BoardPages& operator=(const BoardPages&) = delete;

  // `who` chose `url`, in place of the page it chose before; `walk` goes with its page to
  // `arrived`, at once for a kept page. A line chosen drops the pages wanted ahead of the line
  // before that have not started; a choice that asks the board drops the fetches ahead whose
  // connection is still being opened, unless it may share that connection. Asked if changed, a
  // page kept or on its way is not used.
  void Choose(Chooser who, const std::string& url, Kind kind, PageWalk walk, Ask ask = Ask::Plain);
  // The page `who` chose last no longer is: fetched by its choice, it is dropped with its
  // connection; fetched ahead, it is still kept once it arrives.
  void Abandon(Chooser who);
  // What is kept of `url` or on its way goes, so that the next choice of it asks the board
  // anew; a fetch on its way goes with its connection.
  void Forget(const std::string& url);
  // The pages to fetch ahead, most likely first, in place of those not started yet.
  void FetchAhead(std::vector<Wanted> pages);
  // The wait Wake asked for is over: a fetch ahead that has gone quiet gives way.
  void LookAgain() { StartWanted(); }

  // Fetches `url` silently, in place of a refresh on its way: no wait is shown, nothing is kept,
  // and a choice never waits behind it. `refreshed` gets the page without a walk, from the
  // transfer's end, or before Refresh returns for one that cannot start.
  void Refresh(const std::string& url, Ask ask, Arrived refreshed);
  void StopRefresh();
  bool refreshing() const { return refresh_ != nullptr; }
  // What a later request of `url` asked if changed hands back. A list's answer to a line's
  // choice is remembered by itself; a refresh's once the caller has shown it.
  void Remember(const std::string& url, Validators validators);
  bool Remembers(const std::string& url) const { return validators_.contains(url); }

  bool choosing() const;
  bool waiting(Chooser who) const;
  bool fetchingAhead() const { return AheadOnTheirWay(true) > 0; }

 private:
  // One page on its way. Started ahead of its choice, it may have taken a connection of its
  // own, and goes on when the choice that came to wait for it goes elsewhere.
  struct OnItsWay {
    std::unique_ptr<HttpTransfer> transfer;
    Kind kind;
    std::optional<Chooser> chooser;  // who waits for it; none for a page fetched ahead
    PageWalk walk;                   // what its chooser does with it
    bool startedAhead;
    bool askedIfChanged;
  };
  using Ways = std::map<std::string, OnItsWay>;

  void Start(const std::string& url, Kind kind, std::optional<Chooser> chooser, PageWalk walk,
             Ask ask);
  void Ended(std::string url, TransferOutcome outcome);
  void Arrive(FetchedPage page, Kind kind, Chooser who);
  const Validators& IfChanged(const std::string& url, Ask ask) const;
  void DropOpeningAhead();
  void StartWanted();
  void WatchQuietAhead();
  Ways::iterator ChosenBy(Chooser who);
  std::size_t AheadOnTheirWay(bool countQuiet) const;
  std::size_t MostAheadAtOnce() const;
  void TellBusy();

  HttpSession& session_;
  FetchLimits limits_;
  Arrived arrived_;
  Busy busy_;
  Wake wake_;
  bool busyTold_ = false;
  KeptPages kept_;
  std::deque<Wanted> wanted_;
  // Lists asked again are the topics' first pages, so this holds one at most for each topic.
  std::map<std::string, Validators> validators_;
  Ways onTheirWay_;  // dropping them tells nothing above
  Arrived refreshed_;
  std::unique_ptr<HttpTransfer> refresh_;
};

}  // namespace tovrik
