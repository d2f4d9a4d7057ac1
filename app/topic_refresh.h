#pragma once
// The open topic kept fresh by itself: while a topic's rows are shown and the window is not
// minimised, its newest page is asked again at each interval, only if it changed since the
// answer shown. Messages posted since are inserted above the rows, which stay where the reader
// sees them; the pages between are fetched when more came than one page holds. Silent: no wait
// cursor, no box; what fails is asked again at the next interval.

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <optional>
#include <string>

#include "pages/board_pages.h"

class QWidget;

namespace tovrik {

class ChoiceList;

class TopicRefresh : public QObject {
  Q_OBJECT

 public:
  // `rows` is List2, `CleanTitle` the window's, which each walk writes; `window` is asked
  // whether it is minimised. All must outlive this.
  TopicRefresh(ChoiceList& rows, BoardPages& pages, std::string boardBase,
               std::u16string& CleanTitle, const QWidget& window,
               std::chrono::milliseconds interval);
  ~TopicRefresh() override;

  // The newest rows of `topicId` are shown: refresh them from now on.
  void Follow(const std::u16string& topicId);
  // The rows are about to go: no refresh until the next Follow.
  void Stop();

 signals:
  // Rows were inserted at the top: the first `count` rows of the list.
  void inserted(int count);

 private:
  void Ask();
  void Refreshed(const FetchedPage& page);
  // Asks for the list page whose newest row is the `first`-th newest message.
  void AskPage(int32_t first);
  void Insert();

  ChoiceList& rows_;
  BoardPages& pages_;
  std::string boardBase_;
  std::u16string& CleanTitle_;
  const QWidget& window_;
  QTimer timer_;

  std::u16string topicId_;
  // While one refresh runs: the newest number shown when it began, the rows newer than it
  // found so far, newest first, and the validators of its first answer.
  std::optional<double> newestShown_;
  QStringList found_;
  std::optional<double> lowestFound_;
  int32_t first_ = 1;
  Validators validators_;
};

}  // namespace tovrik
