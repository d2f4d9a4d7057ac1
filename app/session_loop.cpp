#include "app/session_loop.h"

#include <QSocketNotifier>

namespace tovrik {

SessionLoop::SessionLoop() {
  timer_.setObjectName(QStringLiteral("sessionWait"));
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    session_.WaitOver();
    Kick();
  });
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
      Kick();
    });
  }
  if (notifier != nullptr) notifier->setEnabled(wanted);
}

// libcurl asks to be called again at once when a transfer starts and between its stages; a
// zero timer would cost a pass of the event loop, over 0.1 ms under glib, each time. One more
// call at once, and a timer only if it asks again, so a long run of such calls still lets the
// window's events through.
void SessionLoop::Kick() {
  const auto wait = session_.WaitLimit();
  if (wait && wait->count() == 0) session_.WaitOver();
  ScheduleWait();
}

void SessionLoop::ScheduleWait() {
  const auto wait = session_.WaitLimit();
  if (wait) {
    timer_.start(*wait);
  } else {
    timer_.stop();
  }
}

}  // namespace tovrik
