#pragma once
// A window's kept connections to the board (HttpSession) driven by its event loop: a
// QSocketNotifier for each socket the session names and the one single-shot QTimer it sets,
// so the window paints and answers while bytes arrive.

#include <QObject>
#include <QTimer>
#include <map>

#include "net/http_session.h"

class QSocketNotifier;

namespace tovrik {

class SessionLoop : public QObject, private SocketWatcher {
  Q_OBJECT

 public:
  SessionLoop();
  ~SessionLoop() override;

  HttpSession& session() { return session_; }

 private:
  struct Notifiers {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
  };

  void WatchSocket(int socket, SocketEvents events) override;
  void StartTimer(std::optional<std::chrono::milliseconds> wait) override;
  void Watch(QSocketNotifier*& notifier, int socket, bool wanted, bool writing);

  std::map<int, Notifiers> sockets_;
  QTimer timer_;                // named, for tests that count its firings
  HttpSession session_{*this};  // last: its end still tells sockets_ and timer_
};

}  // namespace tovrik
