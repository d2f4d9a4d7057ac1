#pragma once
// The one window: its four controls, the state every choice shares, and the choices themselves.

#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/line_splitter.h"
#include "app/session_loop.h"
#include "net/http_transfer.h"
#include "topics/topic_table.h"

class QListWidget;
class QPushButton;

namespace tovrik {

class ChoiceList;
class OlderRows;
class PageFetch;

struct WindowSettings {
  std::string boardBase;
  FetchLimits limits;
  std::filesystem::path topicFile;
};

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(WindowSettings settings);
  ~MainWindow() override;

  // The window's load: the topic file into ExchTable and List5. Throws TopicFileError.
  void LoadExchList();

  // What a finished fetch gives: true with the page text in retval for a status of 200..299;
  // false otherwise, retval untouched; status is the response's either way. Throws what the
  // fetch failed with (HttpClientUnavailable, TransferError) and what decoding the page threw
  // (PageDecodingError, IcuConversionError).
  static bool GetHtmlSource(PageFetch& fetch, std::u16string& retval, long& status);
  // Both start their fetch and return; the rows or the body lines follow once the page is in.
  void GetMsgList(const std::u16string& topicId);
  void GetMsgBody(const std::u16string& msgNo);

  // True while a page is on its way, until its choice has shown what it gives; older rows too.
  bool fetching() const;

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
  // The first paint, the window shown with its topics, starts the connection ahead.
  void paintEvent(QPaintEvent* event) override;

 private:
  using PageWalk = std::function<void(const std::u16string& page)>;

  void List5Click();
  void List2Click();
  // F5: the chosen topic's list anew.
  void ChooseTopicAgain();
  // A newer choice takes the place of the page on its way: that page never reaches a list.
  void AbandonFetch();
  // Starts the fetch; `walk` gets the page text once it is in, or the failure is shown.
  void FetchPage(const std::string& url, PageWalk walk);
  // Every way a fetch can fail ends here, in one message box.
  void PageArrived();

  WindowSettings settings_;
  SessionLoop boardLink_;  // before the fetch, which runs on it
  ChoiceList* List5;
  ChoiceList* List2;
  ChoiceList* List4;
  QPushButton* Command1;
  std::unique_ptr<PageFetch> fetch_;
  std::string pageUrl_;
  PageWalk pageWalk_;
  bool painted_ = false;
  std::unique_ptr<OlderRows> olderRows_;  // after boardLink_, which its fetch runs on

  SelectionWords SelWords;
  TopicTable ExchTable;
  int32_t ExchRow = 0;
  std::u16string CurTid;
  std::u16string CleanTitle;
};

}  // namespace tovrik
