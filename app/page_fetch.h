#pragma once
// One page on its way on the window's kept connections, driven by the window's event loop
// (SessionLoop). The wait cursor is up until the transfer ends, unless the page is fetched
// ahead of its choice.

#include <QObject>
#include <exception>
#include <memory>
#include <optional>
#include <string>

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

class PageFetch : public QObject {
  Q_OBJECT

 public:
  // Starts the GET on `loop`, which must outlive the fetch, and returns; throws nothing: a
  // transfer that cannot start finishes at once.
  enum class Cursor { Busy, Untouched };
  PageFetch(SessionLoop& loop, const std::string& url, const FetchLimits& limits,
            Cursor cursor = Cursor::Busy);
  // Drops a transfer still on its way, and its connection, without waiting for the server or
  // for a name being resolved.
  ~PageFetch() override;

  // Once finished: the response, or the HttpClientUnavailable or TransferError it ended with.
  HttpResponse TakeResponse();

 signals:
  // Emitted once, after the transfer is gone.
  void finished();

 private:
  void Finish();

  bool starting_ = true;
  std::optional<BusyCursor> busy_;
  std::optional<HttpResponse> response_;
  std::exception_ptr failure_;
  std::unique_ptr<HttpTransfer> transfer_;
};

}  // namespace tovrik
