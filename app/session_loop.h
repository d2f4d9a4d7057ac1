#pragma once
// A window's kept connections to the board (HttpSession) driven by its event loop: a
// QSocketNotifier for each socket the session names and one single-shot QTimer for its waits,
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
  // Runs what the session asks to run at once, such as a transfer just started, and sets the
  // timer for what it asks later.
  void Kick();

 private:
  struct Notifiers {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
  };

  void WatchSocket(int socket, SocketEvents events) override;
  void Watch(QSocketNotifier*& notifier, int socket, bool wanted, bool writing);
  void ScheduleWait();

  std::map<int, Notifiers> sockets_;
  QTimer timer_;                // named, for tests that count its firings
  HttpSession session_{*this};  // last: its end still tells sockets_
};

}  // namespace tovrik
