#pragma once
// The one window: its four controls, the state every choice shares, and the choices themselves.

#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/line_splitter.h"
#include "net/http_get.h"
#include "topics/topic_table.h"

class QListWidget;
class QPushButton;

namespace tovrik {

class ChoiceList;

struct WindowSettings {
  std::string boardBase;
  FetchLimits limits;
  std::filesystem::path topicFile;
};

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(WindowSettings settings);

  // The window's load: the topic file into ExchTable and List5. Throws TopicFileError.
  void LoadExchList();

  // True with the page text in retval for a status of 200..299; false otherwise, retval
  // untouched. A failed transfer throws TransferError.
  bool GetHtmlSource(const std::string& url, std::u16string& retval);
  void GetMsgList(const std::u16string& topicId);
  void GetMsgBody(const std::u16string& msgNo);

  const SelectionWords& selWords() const { return SelWords; }
  const TopicTable& exchTable() const { return ExchTable; }
  int32_t exchRow() const { return ExchRow; }
  const std::u16string& curTid() const { return CurTid; }
  const std::u16string& cleanTitle() const { return CleanTitle; }

 protected:
  // The only ways out to the user and out of the program, so tests can watch them.
  virtual void ShowStopMessage(const QString& text);
  virtual void EndProgram();
  void closeEvent(QCloseEvent* event) override;

 private:
  void List5Click();
  void List2Click();
  // The fetch with its failure shown to the user; true with the page text.
  bool FetchPage(const std::string& url, std::u16string& page);

  WindowSettings settings_;
  ChoiceList* List5;
  ChoiceList* List2;
  ChoiceList* List4;
  QPushButton* Command1;

  SelectionWords SelWords;
  TopicTable ExchTable;
  int32_t ExchRow = 0;
  std::u16string CurTid;
  std::u16string CleanTitle;
};

}  // namespace tovrik
