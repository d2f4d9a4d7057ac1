#pragma once
// The one window: its four controls, the state every choice shares, and the choices themselves.

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/fetch_failure.h"
#include "app/line_splitter.h"
#include "app/session_loop.h"
#include "net/http_transfer.h"
#include "pages/board_pages.h"
#include "topics/topic_table.h"

class QListWidget;
class QPushButton;

namespace tovrik {

class ChoiceList;
class OlderRows;
class TopicMarks;
class TopicRefresh;

// How often the open topic asks the board for what was posted since.
inline constexpr std::chrono::milliseconds kRefreshInterval{10'000};

struct WindowSettings {
  std::string boardBase;
  FetchLimits limits;
  std::filesystem::path topicFile;
  std::chrono::milliseconds refreshInterval = kRefreshInterval;
  // Where the reader's marks are kept (ReadMarksFile()); none: no marks.
  std::filesystem::path readMarksFile{};
};

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(WindowSettings settings);
  ~MainWindow() override;

  // The window's load: the topic file into ExchTable and List5. Throws TopicFileError.
  void LoadExchList();

  // What a fetch's outcome gives: true with the page text in retval for a status of 200..299;
  // false otherwise, retval untouched, and why in `why`: another status, a page that cannot be
  // decoded, or the error the transfer failed with (the one the rules raise).
  static bool GetHtmlSource(const TransferOutcome& fetched, std::u16string& retval,
                            std::optional<NoPageReason>& why);
  // Both ask for their page and return; the rows or the body lines follow once the page is in,
  // within the call for a page kept.
  void GetMsgList(const std::u16string& topicId);
  void GetMsgBody(const std::u16string& msgNo);

  // True while a page is on its way, until its choice has shown what it gives; older rows too.
  bool fetching() const { return pages_.choosing(); }
  // True while a page asked for ahead of its choice is on its way.
  bool fetchingAhead() const { return pages_.fetchingAhead(); }

  const SelectionWords& selWords() const { return SelWords; }
  const TopicTable& exchTable() const { return ExchTable; }
  int32_t exchRow() const { return ExchRow; }
  const std::u16string& curTid() const { return CurTid; }
  const std::u16string& cleanTitle() const { return CleanTitle; }

 protected:
  // The only ways out to the user and out of the program, so tests can watch them.
  virtual void ShowStopMessage(const QString& text, const QString& informative);
  virtual void EndProgram();
  void closeEvent(QCloseEvent* event) override;
  // The first paint, the window shown with its topics, starts the first fetch ahead.
  void paintEvent(QPaintEvent* event) override;

 private:
  void List5Click();
  void List2Click();
  // F5: the chosen topic's list anew, asked if changed once the board gave it validators.
  void ChooseTopicAgain();
  // A topic's newest page, walked into List2, which the older rows and the refresh follow.
  void ShowNewestRows(const std::u16string& topicId, const std::u16string& page);
  // Every way a fetch can fail ends here, in one message box.
  void PageArrived(const FetchedPage& fetched);
  // The first topic's list, which also opens the connection to the board.
  void FetchFirstTopicAhead();
  // The newest message, once a topic's rows are in.
  void FetchNewestAhead();
  // The rows just below and just above the chosen one, once its body is in.
  void FetchNeighboursAhead();
  BoardPages::Wanted MessageOfRow(int row) const;

  WindowSettings settings_;
  SessionLoop boardLink_;  // before the pages, which are fetched on it
  ChoiceList* List5;
  ChoiceList* List2;
  ChoiceList* List4;
  QPushButton* Command1;
  QTimer aheadWake_;  // before the pages, which ask it to wake them
  BoardPages pages_;
  bool painted_ = false;
  std::unique_ptr<OlderRows> olderRows_;  // after boardLink_, which its fetch runs on
  std::unique_ptr<TopicRefresh> refresh_;
  std::unique_ptr<TopicMarks> marks_;

  SelectionWords SelWords;
  TopicTable ExchTable;
  int32_t ExchRow = 0;
  std::u16string CurTid;
  std::u16string CleanTitle;
};

}  // namespace tovrik
