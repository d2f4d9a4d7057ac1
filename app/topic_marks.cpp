/*
 * Decides which rows are new or read by comparing their numbers with what the store held when the
 * topic was visited. Visit has to come first: it opens the store and takes the snapshot that
 * MarkShown compares with. MarkShown, MarkInserted and MarkOpened then set the marks and write
 * back to the store, and do nothing while there is none.
 */
#include "app/topic_marks.h"

#include <QDebug>

#include "app/older_rows.h"
#include "app/row_mark.h"
#include "pages/read_marks.h"

namespace tovrik {
namespace {

std::optional<std::int64_t> NumberOf(const QListWidgetItem* row) {
  if (row == nullptr) return std::nullopt;
  const std::optional<double> number = RowNumber(row->text().toStdU16String());
  if (!number) return std::nullopt;
  return static_cast<std::int64_t>(*number);
}

void LogProblem(const std::string& problem) {
  if (!problem.empty()) qWarning().noquote() << "tovrik:" << QString::fromStdString(problem);
}

}  // namespace

TopicMarks::TopicMarks(std::filesystem::path file, std::string board)
    : file_(std::move(file)), board_(std::move(board)) {}

TopicMarks::~TopicMarks() = default;

// Opened with the first rows rather than at start, so the window's first paint does not wait
// for the file.
ReadMarks* TopicMarks::Store() {
  // Set before the attempt, so a file that fails to open is tried and logged once, not at each
  // visit.
  if (!tried_ && !file_.empty()) {
    tried_ = true;
    ReadMarksOpening opening = ReadMarks::Open(file_);
    if (!opening.problem.empty()) LogProblem(opening.problem);
    store_ = std::move(opening.marks);
  }
  return store_.get();
}

void TopicMarks::Visit(const std::u16string& topicId) {
  topicId_ = topicId;
  newestBefore_.reset();
  opened_.clear();
  if (ReadMarks* store = Store()) {
    newestBefore_ = store->NewestShown(board_, topicId_);
    opened_ = store->Opened(board_, topicId_);
    LogProblem(store->TakeProblem());
  }
}

void TopicMarks::MarkShown(QListWidget& rows, int first) {
  if (store_ == nullptr) return;
  for (int row = first; row < rows.count(); ++row) {
    QListWidgetItem* item = rows.item(row);
    const std::optional<std::int64_t> number = NumberOf(item);
    if (!number) continue;
    // Read wins over new. With 120 as the newest shown before, row 121 is new and row 120 stays
    // unmarked, but either is read once opened.
    if (opened_.contains(*number)) {
      SetRowMark(item, RowMark::kRead);
    } else if (newestBefore_ && *number > *newestBefore_) {
      SetRowMark(item, RowMark::kNew);
    }
  }
  // Rows appended lower down leave row 0 as it was, so only a fill from the top can bring a newer
  // number.
  if (first == 0) NoteNewest(rows);
}

void TopicMarks::MarkInserted(QListWidget& rows, int count) {
  if (store_ == nullptr) return;
  for (int row = 0; row < count && row < rows.count(); ++row) {
    SetRowMark(rows.item(row), RowMark::kNew);
  }
  NoteNewest(rows);
}

void TopicMarks::MarkOpened(QListWidgetItem* row) {
  const std::optional<std::int64_t> number = NumberOf(row);
  if (store_ == nullptr || !number) return;
  // Kept here as well as in the store, so a later MarkShown in this visit still finds it.
  opened_.insert(*number);
  SetRowMark(row, RowMark::kRead);
  store_->NoteOpened(board_, topicId_, *number);
  LogProblem(store_->TakeProblem());
}

void TopicMarks::NoteNewest(const QListWidget& rows) {
  // An empty list gives a null item, which NumberOf turns into no number.
  const std::optional<std::int64_t> newest = NumberOf(rows.item(0));
  if (!newest) return;
  store_->NoteShown(board_, topicId_, *newest);
  LogProblem(store_->TakeProblem());
}

}  // namespace tovrik
