#pragma once
// The rows of a topic older than those List2 shows: once the reader reaches the end of the list
// and the page that gave the last rows links to older ones, the next forty are fetched and
// appended below. Their page is chosen beside the reader's lines: a message choice leaves it
// be, a topic choice drops it.

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pages/board_pages.h"
#include "scrape/text_lines.h"

class QEvent;

namespace tovrik {

class ChoiceList;

// The message number a row begins with, read as IsNum read it; none when it reads as none.
std::optional<double> RowNumber(std::u16string_view row);

class OlderRows : public QObject {
  Q_OBJECT

 public:
  // `rows` is List2 and CleanTitle the window's, which each walk writes; the older pages are
  // asked of `pages`, which must outlive this.
  OlderRows(ChoiceList& rows, BoardPages& pages, std::string boardBase, std::u16string& CleanTitle);
  ~OlderRows() override;

  // The walk of a topic's newest list page, whose rows the window shows next: from then on
  // they are the rows older ones follow.
  TextLines WalkNewestPage(const std::u16string& topicId, std::u16string_view page);
  // List2 is about to be emptied: nothing more is fetched, and a page on its way never arrives.
  void Drop();
  // The page the rows to come are on, once `row` is within a few rows of the end, so that it
  // can be asked for ahead; nothing before that, or at the topic's first message.
  std::optional<BoardPages::Wanted> PageAheadOf(int row) const;

 signals:
  // Rows were appended below those shown, from row `first` on.
  void appended(int first);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void EndReached();
  std::string NextPageUrl() const;
  void Append(std::u16string_view page);
  // The number of rows appended.
  int AppendNewer(const TextLines& rows);
  bool AtLastRow() const;

  ChoiceList& rows_;
  BoardPages& pages_;
  std::string boardBase_;
  std::u16string& CleanTitle_;

  std::u16string topicId_;
  bool linksOlderRows_ = false;
  int32_t nextFirst_ = 0;
  std::optional<double> lowestShown_;  // the lowest message number among the rows
  int pagesWithoutNewRows_ = 0;
  bool endToldByScrolling_ = false;  // with the last row current, until the row is told
};

}  // namespace tovrik
