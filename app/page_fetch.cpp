/*
 * Runs one GET on the loop's session and reports its end to the owner. A transfer's own report and
 * an exception from making it both pass through End. Choose and LetGo can change the walk
 * mid-transfer, but the connection use is settled in Start.
 */
#include "app/page_fetch.h"

#include <QCursor>
#include <QGuiApplication>

#include "app/session_loop.h"

namespace tovrik {

BusyCursor::BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
BusyCursor::~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }

PageFetch::PageFetch(SessionLoop& loop, std::string url, const FetchLimits& limits, PageWalk walk,
                     Ended ended)
    : loop_(loop), url_(std::move(url)), limits_(limits), ended_(std::move(ended)) {
  if (walk) Choose(std::move(walk));
}

PageFetch::~PageFetch() = default;

void PageFetch::Start() {
  try {
    transfer_ = std::make_unique<HttpTransfer>(
        loop_.session(), url_, limits_,
        [this](TransferOutcome outcome) {
          // PageOutcome has one alternative more than TransferOutcome, so the held value is
          // unpacked and converted.
          std::visit([this](auto& ended) { End(std::move(ended)); }, outcome);
        },
        chosen() ? ConnectionUse::AnyIdle : ConnectionUse::LeaveTheLastIdle);
  } catch (const HttpClientUnavailable& error) {
    End(error);
    return;
  } catch (const TransferError& error) {
    End(error);
    return;
  }
  loop_.Kick();
}

HttpSession::Clock::time_point PageFetch::lastProgress() const {
  return transfer_ ? transfer_->lastActivity() : HttpSession::Clock::now();
}

void PageFetch::Choose(PageWalk walk) {
  walk_ = std::move(walk);
  // Choosing again still leaves one override cursor: emplace destroys the held one first.
  busy_.emplace();
}

void PageFetch::LetGo() {
  walk_ = nullptr;
  busy_.reset();
}

// The transfer and the cursor go before the owner hears: it may be told from inside the
// transfer's own report, and may destroy this fetch.
void PageFetch::End(PageOutcome outcome) {
  transfer_.reset();
  busy_.reset();
  // Moved to a local so the callable outlives this fetch if the call destroys it.
  const Ended ended = std::move(ended_);
  ended({std::move(url_), std::move(outcome), std::move(walk_)});
}

}  // namespace tovrik
