#include "app/session_loop.h"

#include <QSocketNotifier>

namespace tovrik {

SessionLoop::SessionLoop() {
  timer_.setObjectName(QStringLiteral("sessionWait"));
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { session_.TimerFired(); });
}

SessionLoop::~SessionLoop() = default;

// A notifier that libcurl is done with may be the one whose signal is running: it is switched
// off at once and deleted once the event loop is back.
void SessionLoop::WatchSocket(int socket, SocketEvents events) {
  Notifiers& notifiers = sockets_[socket];
  Watch(notifiers.read, socket, events.read, false);
  Watch(notifiers.write, socket, events.write, true);
  if (events.read || events.write) return;
  for (QSocketNotifier* notifier : {notifiers.read, notifiers.write}) {
    if (notifier != nullptr) notifier->deleteLater();
  }
  sockets_.erase(socket);
}

void SessionLoop::Watch(QSocketNotifier*& notifier, int socket, bool wanted, bool writing) {
  if (notifier == nullptr && wanted) {
    notifier =
        new QSocketNotifier(socket, writing ? QSocketNotifier::Write : QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, socket, writing] {
      session_.SocketReady(socket, {!writing, writing});
    });
  }
  if (notifier != nullptr) notifier->setEnabled(wanted);
}

void SessionLoop::StartTimer(std::optional<std::chrono::milliseconds> wait) {
  if (wait) {
    timer_.start(*wait);
  } else {
    timer_.stop();
  }
}

}  // namespace tovrik
