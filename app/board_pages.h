#pragma once
// The board's pages as the window asks for them: the one its reader chose, and those most
// likely chosen next, fetched ahead on the same kept connections, silently: two at once where
// one connection carries both (HTTP/2), else one at a time, on a connection other than the one
// kept for the next choice. A chosen page that is kept shows at once, one on its way ahead is
// waited for, and one whose fetch ahead failed is fetched again as any choice. A fetch ahead
// that hears nothing for a few seconds gives way to the next, once.

#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/kept_pages.h"
#include "app/page_fetch.h"

namespace tovrik {

class SessionLoop;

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
  using Arrived = std::function<void(FetchedPage page)>;

  // `arrived` gets each chosen page, or why it did not come; `loop` must outlive this.
  BoardPages(SessionLoop& loop, const FetchLimits& limits, Arrived arrived);
  ~BoardPages();
  BoardPages(const BoardPages&) = delete;
  BoardPages& operator=(const BoardPages&) = delete;

  // `who` chose `url`, in place of the page it chose before; `walk` goes with its page to
  // `arrived`, at once for a kept page. A line chosen drops the pages wanted ahead of the line
  // before that have not started; a choice that asks the board drops the fetches ahead whose
  // connection is still being opened, unless it may share that connection.
  void Choose(Chooser who, const std::string& url, Kind kind, PageWalk walk);
  // The page `who` chose last no longer is: fetched by its choice, it is dropped with its
  // connection; fetched ahead, it is still kept once it arrives.
  void Abandon(Chooser who);
  // What is kept of `url` or on its way goes, so that the next choice of it asks the board
  // anew; a fetch on its way goes with its connection.
  void Forget(const std::string& url);
  // The pages to fetch ahead, most likely first, in place of those not started yet.
  void FetchAhead(std::vector<Wanted> pages);

  bool choosing() const;
  bool waiting(Chooser who) const { return chosen_.contains(who); }
  bool fetchingAhead() const;

 private:
  struct OnItsWay {
    std::unique_ptr<PageFetch> fetch;
    Kind kind;
    bool ahead;
  };

  void Start(const std::string& url, Kind kind, PageWalk walk);
  void Ended(FetchedPage page);
  void DropOpeningAhead();
  void StartWanted();
  std::size_t AheadOnTheirWay(bool countQuiet) const;
  std::size_t MostAheadAtOnce() const;
  void WatchQuietAhead();

  SessionLoop& loop_;
  FetchLimits limits_;
  Arrived arrived_;
  KeptPages kept_;
  std::deque<Wanted> wanted_;
  std::map<Chooser, std::string> chosen_;       // the page each waits for, if any
  QTimer quiet_;                                // when a fetch ahead would give way
  std::map<std::string, OnItsWay> onTheirWay_;  // last: dropping them tells nothing above
};

}  // namespace tovrik
