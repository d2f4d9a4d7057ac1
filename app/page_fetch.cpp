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
  } catch (...) {
    failure_ = std::current_exception();
    busy_.reset();
    // Told through the event loop as any other end, once the caller has connected.
    QTimer::singleShot(0, this, &PageFetch::finished);
    return;
  }
  Step();
}

PageFetch::~PageFetch() { transfer_.reset(); }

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

void PageFetch::Step() {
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
  emit finished();
}

}  // namespace tovrik
