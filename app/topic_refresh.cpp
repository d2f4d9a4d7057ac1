#include "app/topic_refresh.h"

#include <QScrollBar>
#include <QWidget>

#include "app/choice_list.h"
#include "app/older_rows.h"
#include "net/board_address.h"
#include "scrape/message_list.h"
#include "text/page_decoding.h"

namespace tovrik {
namespace {

constexpr int32_t kRowsPerPage = 40;

}  // namespace

TopicRefresh::TopicRefresh(ChoiceList& rows, BoardPages& pages, std::string boardBase,
                           std::u16string& CleanTitle, const QWidget& window,
                           std::chrono::milliseconds interval)
    : rows_(rows),
      pages_(pages),
      boardBase_(std::move(boardBase)),
      CleanTitle_(CleanTitle),
      window_(window) {
  timer_.setObjectName(QStringLiteral("topicRefresh"));  // for tests that count its firings
  timer_.setInterval(interval);
  connect(&timer_, &QTimer::timeout, this, &TopicRefresh::Ask);
}

TopicRefresh::~TopicRefresh() { pages_.StopRefresh(); }

void TopicRefresh::Follow(const std::u16string& topicId) {
  Stop();
  topicId_ = topicId;
  timer_.start();
}

void TopicRefresh::Stop() {
  timer_.stop();
  pages_.StopRefresh();
  found_.clear();
}

// The reader's choices go first: while one is on its way, the refresh waits for the next
// interval, and one refresh at most is asked at a time.
void TopicRefresh::Ask() {
  if (window_.isMinimized() || pages_.refreshing() || pages_.choosing() || rows_.count() == 0) {
    return;
  }
  newestShown_ = RowNumber(rows_.item(0)->text().toStdU16String());
  if (!newestShown_) return;
  found_.clear();
  lowestFound_.reset();
  validators_ = {};
  AskPage(1);
}

void TopicRefresh::AskPage(int32_t first) {
  first_ = first;
  pages_.Refresh(MessageListUrl(boardBase_, topicId_, first),
                 first == 1 ? BoardPages::Ask::IfChanged : BoardPages::Ask::Plain,
                 [this](const FetchedPage& page) { Refreshed(page); });
}

// Silent: a page that did not come, or cannot be read, is asked again at the next interval.
void TopicRefresh::Refreshed(const FetchedPage& page) {
  const auto* response = std::get_if<HttpResponse>(&page.outcome);
  if (page.unchanged || response == nullptr || !Succeeded(*response)) return;
  std::u16string text;
  try {
    text = DecodePage(response->body, response->contentType);
  } catch (const PageDecodingError&) {
    return;
  }
  if (first_ == 1) validators_ = response->validators;
  bool linksOlderRows = false;
  const TextLines rows = WalkMessageList(text, CleanTitle_, linksOlderRows);
  bool reachedShown = false;
  std::optional<double> lowest = lowestFound_;
  for (const std::u16string_view row : rows) {
    const std::optional<double> number = RowNumber(row);
    if (!number) continue;
    if (*number <= *newestShown_) {
      reachedShown = true;
      continue;
    }
    // Posted while the pages between were asked for, a row moves onto the next page.
    if (lowestFound_ && *number >= *lowestFound_) continue;
    found_.append(
        QString(reinterpret_cast<const QChar*>(row.data()), static_cast<qsizetype>(row.size())));
    if (!lowest || *number < *lowest) lowest = number;
  }
  const bool progressed = lowest != lowestFound_;
  lowestFound_ = lowest;
  // More came than one page holds: the next page holds the rest, unless the topic ends there.
  if (!reachedShown && linksOlderRows && progressed) {
    AskPage(first_ + kRowsPerPage);
    return;
  }
  Insert();
  pages_.Remember(MessageListUrl(boardBase_, topicId_), validators_);
}

// The rows the reader sees stay at the pixel rows they were on, the view at the top or not:
// the new rows come in above the view. The older rows need no word of it: the rows of their
// next page that are shown already are left out as they come.
void TopicRefresh::Insert() {
  if (found_.isEmpty()) return;
  const auto count = static_cast<int>(found_.size());
  QScrollBar* bar = rows_.verticalScrollBar();
  const int scrolled = bar->value();
  const QListWidgetItem* top = rows_.itemAt(0, 0);
  const int topBefore = top != nullptr ? rows_.visualItemRect(top).top() : 0;
  rows_.insertItems(0, found_);
  found_.clear();
  // As for appended rows: a paint before the delayed layout would show the list empty.
  rows_.doItemsLayout();
  if (rows_.verticalScrollMode() == QAbstractItemView::ScrollPerItem) {
    bar->setValue(scrolled + count);
  } else if (top != nullptr) {
    bar->setValue(scrolled + rows_.visualItemRect(top).top() - topBefore);
  }
  emit inserted(count);
}

}  // namespace tovrik
