#pragma once
// The rows of a topic older than those List2 shows: once the reader reaches the end of the list
// and the page that gave the last rows links to older ones, the next forty are fetched and
// appended below. Their fetch goes beside the choices': a message choice leaves it be, a topic
// choice drops it.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/page_fetch.h"
#include "net/http_transfer.h"
#include "scrape/text_lines.h"

class QEvent;

namespace tovrik {

class ChoiceList;
class SessionLoop;

class OlderRows : public QObject {
  Q_OBJECT

 public:
  // `rows` is List2 and CleanTitle the window's, which each walk writes; `arrived` is where
  // the window takes every page it waits for, and shows why one did not come. `loop` must
  // outlive this.
  OlderRows(ChoiceList& rows, SessionLoop& loop, std::string boardBase, FetchLimits limits,
            std::u16string& CleanTitle, PageFetch::Ended arrived);
  ~OlderRows() override;

  // The walk of a topic's newest list page, whose rows the window shows next: from then on
  // they are the rows older ones follow.
  TextLines WalkNewestPage(const std::u16string& topicId, std::u16string_view page);
  // List2 is about to be emptied: nothing more is fetched, and a page on its way never arrives.
  void Drop();

  bool fetching() const { return fetch_ != nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void EndReached();
  void Fetch();
  void Append(std::u16string_view page);
  // The number of rows appended.
  int AppendNewer(const TextLines& rows);
  bool AtLastRow() const;

  ChoiceList& rows_;
  SessionLoop& loop_;
  std::string boardBase_;
  FetchLimits limits_;
  std::u16string& CleanTitle_;
  PageFetch::Ended arrived_;

  std::u16string topicId_;
  bool linksOlderRows_ = false;
  int32_t nextFirst_ = 0;
  std::optional<double> lowestShown_;  // the lowest message number among the rows
  int pagesWithoutNewRows_ = 0;
  std::unique_ptr<PageFetch> fetch_;
};

}  // namespace tovrik
