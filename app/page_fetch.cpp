#include "app/page_fetch.h"

#include <QCursor>
#include <QGuiApplication>
#include <QSocketNotifier>

namespace tovrik {

BusyCursor::BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
BusyCursor::~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }

PageFetch::PageFetch(const std::string& url, const FetchLimits& limits) : busy_(std::in_place) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    transfer_->WaitOver();
    Step();
  });
  try {
    transfer_ = std::make_unique<HttpTransfer>(url, limits, static_cast<SocketWatcher&>(*this));
    Step();
  } catch (...) {
    failure_ = std::current_exception();
    transfer_.reset();
    busy_.reset();
  }
  starting_ = false;
  // An end before the caller could connect to `finished` is told once the event loop is back.
  if (!transfer_) QMetaObject::invokeMethod(this, &PageFetch::finished, Qt::QueuedConnection);
}

PageFetch::~PageFetch() = default;

HttpResponse PageFetch::TakeResponse() {
  if (failure_) std::rethrow_exception(failure_);
  if (!response_) throw std::logic_error("PageFetch: the response of a page still on its way");
  return std::move(*response_);
}

// A notifier that libcurl is done with may be the one whose signal is running: it is switched
// off at once and deleted once the event loop is back.
void PageFetch::WatchSocket(int socket, SocketEvents events) {
  Notifiers& notifiers = sockets_[socket];
  Watch(notifiers.read, socket, events.read, false);
  Watch(notifiers.write, socket, events.write, true);
  if (events.read || events.write) return;
  for (QSocketNotifier* notifier : {notifiers.read, notifiers.write}) {
    if (notifier != nullptr) notifier->deleteLater();
  }
  sockets_.erase(socket);
}

void PageFetch::Watch(QSocketNotifier*& notifier, int socket, bool wanted, bool writing) {
  if (notifier == nullptr && wanted) {
    notifier =
        new QSocketNotifier(socket, writing ? QSocketNotifier::Write : QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, socket, writing] {
      if (!transfer_) return;
      transfer_->SocketReady(socket, {!writing, writing});
      Step();
    });
  }
  if (notifier != nullptr) notifier->setEnabled(wanted);
}

// libcurl asks to be called again at once when a transfer starts and between its stages; a
// zero timer would cost a pass of the event loop, over 0.1 ms under glib, each time. One more
// call at once, and a timer only if it asks again, so a long run of such calls still lets the
// window's events through.
void PageFetch::Step() {
  if (!transfer_->done() && transfer_->WaitLimit().count() == 0) transfer_->WaitOver();
  if (transfer_->done()) {
    Finish();
    return;
  }
  timer_.start(transfer_->WaitLimit());
}

void PageFetch::Finish() {
  timer_.stop();
  try {
    response_ = transfer_->TakeResponse();
  } catch (...) {
    failure_ = std::current_exception();
  }
  transfer_.reset();
  busy_.reset();
  if (!starting_) emit finished();
}

}  // namespace tovrik
