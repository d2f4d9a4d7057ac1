#include "app/page_fetch.h"

#include <QCursor>
#include <QGuiApplication>

#include "app/session_loop.h"

namespace tovrik {

BusyCursor::BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
BusyCursor::~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }

PageFetch::PageFetch(SessionLoop& loop, const std::string& url, const FetchLimits& limits,
                     Cursor cursor) {
  if (cursor == Cursor::Busy) busy_.emplace();
  connect(&loop, &SessionLoop::stepped, this, [this] {
    if (transfer_ && transfer_->done()) Finish();
  });
  try {
    transfer_ = std::make_unique<HttpTransfer>(loop.session(), url, limits);
    loop.Kick();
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

void PageFetch::Finish() {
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
