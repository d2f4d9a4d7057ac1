#include "app/older_rows.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QStringList>
#include <QWheelEvent>
#include <charconv>
#include <utility>

#include "app/choice_list.h"
#include "net/board_address.h"
#include "scrape/message_list.h"

namespace tovrik {
namespace {

constexpr int32_t kRowsPerPage = 40;
constexpr int kMostPagesWithoutNewRows = 10;
// A reader this near the end of the rows is likely to reach it soon.
constexpr int kRowsAhead = 5;

bool MovesDown(int key) {
  return key == Qt::Key_Down || key == Qt::Key_PageDown || key == Qt::Key_End;
}

}  // namespace

std::optional<double> RowNumber(std::u16string_view row) {
  while (!row.empty() && (row.front() == u' ' || row.front() == u'\t')) row.remove_prefix(1);
  if (!row.empty() && row.front() == u'+') row.remove_prefix(1);
  std::string ascii;
  for (const char16_t c : row) {
    if (c >= 0x80 || c == u' ' || c == u'\t') break;
    ascii += static_cast<char>(c);
  }
  double number = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), number);
  if (error != std::errc{} || end == ascii.data()) return std::nullopt;
  return number;
}

OlderRows::OlderRows(ChoiceList& rows, BoardPages& pages, std::string boardBase,
                     std::u16string& CleanTitle)
    : rows_(rows), pages_(pages), boardBase_(std::move(boardBase)), CleanTitle_(CleanTitle) {
  // A move onto the last row scrolls to the end before the current row is told, and the page
  // asked for there may have failed already: one reach asks once.
  connect(&rows_, &QListWidget::currentRowChanged, this, [this] {
    if (std::exchange(endToldByScrolling_, false)) return;
    if (AtLastRow()) EndReached();
  });
  connect(rows_.verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (value != rows_.verticalScrollBar()->maximum()) return;
    endToldByScrolling_ = AtLastRow();
    EndReached();
  });
  // Pushing on past the end, by key or wheel, moves nothing, yet asks again after a failure.
  rows_.installEventFilter(this);
  rows_.viewport()->installEventFilter(this);
}

OlderRows::~OlderRows() = default;

TextLines OlderRows::WalkNewestPage(const std::u16string& topicId, std::u16string_view page) {
  Drop();
  topicId_ = topicId;
  TextLines rows = WalkMessageList(page, CleanTitle_, linksOlderRows_);
  nextFirst_ = 1 + kRowsPerPage;
  for (const std::u16string_view row : rows) {
    const std::optional<double> number = RowNumber(row);
    if (number && (!lowestShown_ || *number < *lowestShown_)) lowestShown_ = number;
  }
  return rows;
}

void OlderRows::Drop() {
  pages_.Abandon(BoardPages::Chooser::OlderRows);
  linksOlderRows_ = false;
  lowestShown_.reset();
  pagesWithoutNewRows_ = 0;
  endToldByScrolling_ = false;
}

bool OlderRows::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &rows_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (MovesDown(key->key()) && AtLastRow()) EndReached();
  } else if (watched == rows_.viewport() && event->type() == QEvent::Wheel) {
    const QScrollBar* bar = rows_.verticalScrollBar();
    if (static_cast<QWheelEvent*>(event)->angleDelta().y() < 0 && bar->value() == bar->maximum()) {
      EndReached();
    }
  }
  return false;
}

bool OlderRows::AtLastRow() const {
  const QListWidgetItem* current = rows_.currentItem();
  return current != nullptr && current->isSelected() && rows_.row(current) == rows_.count() - 1;
}

std::optional<BoardPages::Wanted> OlderRows::PageAheadOf(int row) const {
  if (!linksOlderRows_ || row < rows_.count() - 1 - kRowsAhead) return std::nullopt;
  return BoardPages::Wanted{NextPageUrl(), BoardPages::Kind::List};
}

std::string OlderRows::NextPageUrl() const {
  return MessageListUrl(boardBase_, topicId_, nextFirst_);
}

// A failed page leaves the rows and the page to ask for as they are: reaching the end again
// asks again.
void OlderRows::EndReached() {
  if (!linksOlderRows_ || pages_.waiting(BoardPages::Chooser::OlderRows)) return;
  pages_.Choose(BoardPages::Chooser::OlderRows, NextPageUrl(), BoardPages::Kind::List,
                [this](const std::u16string& page) { Append(page); });
}

void OlderRows::Append(std::u16string_view page) {
  const TextLines older = WalkMessageList(page, CleanTitle_, linksOlderRows_);
  nextFirst_ += kRowsPerPage;
  if (AppendNewer(older) > 0 || older.empty()) {
    pagesWithoutNewRows_ = 0;
    return;
  }
  // Messages posted since the rows above came can fill whole pages with rows shown already;
  // a board that gives nothing else is asked no further until the reader pushes on again.
  if (++pagesWithoutNewRows_ < kMostPagesWithoutNewRows) EndReached();
}

// Messages posted since the newest page came push older rows onto later pages: those at or
// above the lowest shown are shown already.
int OlderRows::AppendNewer(const TextLines& rows) {
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(rows.size()));
  std::optional<double> lowest = lowestShown_;
  for (const std::u16string_view row : rows) {
    const std::optional<double> number = RowNumber(row);
    if (number && lowestShown_ && *number >= *lowestShown_) continue;
    if (number && (!lowest || *number < *lowest)) lowest = number;
    texts.append(
        QString(reinterpret_cast<const QChar*>(row.data()), static_cast<qsizetype>(row.size())));
  }
  lowestShown_ = lowest;
  const int first = rows_.count();
  rows_.addItems(texts);
  // An insertion throws the list's layout away until its delayed layout runs, and a paint
  // before that would show the list empty for a frame.
  rows_.doItemsLayout();
  if (!texts.isEmpty()) emit appended(first);
  return static_cast<int>(texts.size());
}

}  // namespace tovrik
