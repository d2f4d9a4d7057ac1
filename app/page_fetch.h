#pragma once
// One page on its way, driven by the window's event loop: a QSocketNotifier for each socket the
// transfer names and one single-shot QTimer for its waits, so the window paints and answers
// while the bytes arrive. The wait cursor is up until the transfer ends.

#include <QObject>
#include <QTimer>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "net/http_transfer.h"

class QSocketNotifier;

namespace tovrik {

class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

class PageFetch : public QObject, private SocketWatcher {
  Q_OBJECT

 public:
  // Starts the GET and returns; throws nothing: a transfer that cannot start finishes at once.
  PageFetch(const std::string& url, const FetchLimits& limits);
  // Drops a transfer still on its way, and its connection, without waiting for the server.
  ~PageFetch() override;

  // Once finished: the response, or the HttpClientUnavailable or TransferError it ended with.
  HttpResponse TakeResponse();

 signals:
  // Emitted once, after the transfer and its connection are gone.
  void finished();

 private:
  struct Notifiers {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
  };

  void WatchSocket(int socket, SocketEvents events) override;
  void Watch(QSocketNotifier*& notifier, int socket, bool wanted, bool writing);
  void Step();
  void Finish();

  bool starting_ = true;
  std::optional<BusyCursor> busy_;
  std::map<int, Notifiers> sockets_;
  QTimer timer_;
  std::optional<HttpResponse> response_;
  std::exception_ptr failure_;
  std::unique_ptr<HttpTransfer> transfer_;  // last: its end still tells sockets_
};

}  // namespace tovrik
