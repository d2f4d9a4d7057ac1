#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <QTimer>
#include <optional>
#include <utility>

#include "app/choice_list.h"
#include "app/older_rows.h"
#include "app/stop_message.h"
#include "app/topic_marks.h"
#include "app/topic_refresh.h"
#include "app/topic_row.h"
#include "net/board_address.h"
#include "scrape/message_body.h"
#include "scrape/message_list.h"
#include "text/page_decoding.h"
#include "topics/topic_file.h"

namespace tovrik {
namespace {

const QString kFetchFailed = QStringLiteral("情報を取得できませんでした。");

QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// The board's face where the system has it, else the IPA proportional Gothic; Qt falls back
// to the system's Japanese sans face after both. Only faces the system has are named: for a
// missing one Qt runs a fontconfig fallback search at start.
const QStringList& ControlFaces() {
  static const QStringList faces = [] {
    QStringList installed;
    for (const QString& face : {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                                QStringLiteral("IPA Pゴシック")}) {
      if (QFontDatabase::hasFamily(face)) installed.append(face);
    }
    return installed;
  }();
  return faces;
}

QFont ControlFont(qreal points) {
  QFont font;
  font.setFamilies(ControlFaces());
  // Japanese and Latin lines need no OpenType shaping, which is most of the cost of laying a
  // line out; scripts that need it are still shaped.
  font.setStyleHint(QFont::SansSerif, QFont::PreferNoShaping);
  font.setPointSizeF(points);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

void Paint(QWidget* widget, QPalette::ColorRole role, QColor colour) {
  QPalette palette = widget->palette();
  palette.setColor(role, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

ChoiceList* MakeList(QWidget* parent, const char* name, const QString& accessibleName, QRect place,
                     QColor background, qreal points) {
  auto* list = new ChoiceList(parent);
  list->setObjectName(QLatin1String(name));
  list->setAccessibleName(accessibleName);
  list->setGeometry(place);
  list->setFont(ControlFont(points));
  Paint(list, QPalette::Base, background);
  return list;
}

// For the topic file's lines and the walks' TextLines alike.
template <typename Lines>
void AppendLines(QListWidget* list, const Lines& lines) {
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::u16string_view line : lines) texts.append(ToQString(line));
  list->addItems(texts);
}

// The wait cursor while a choice waits for its page.
void ShowBusy(bool waiting) {
  if (waiting) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
}

}  // namespace

MainWindow::MainWindow(WindowSettings settings)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      settings_(std::move(settings)),
      pages_(
          boardLink_.session(), settings_.limits,
          [this](const FetchedPage& page) { PageArrived(page); }, ShowBusy,
          [this](std::chrono::milliseconds after) { aheadWake_.start(after); }) {
  aheadWake_.setSingleShot(true);
  connect(&aheadWake_, &QTimer::timeout, this, [this] { pages_.LookAgain(); });
  setWindowTitle(WindowCaption());
  setWindowIcon(QIcon(QStringLiteral(":/tovrik.png")));
  setGeometry(30, 102, 933, 565);
  setFixedSize(933, 565);
  Paint(this, QPalette::Window, QColor(0xFF, 0xFF, 0x80));

  List5 = MakeList(this, "List5", QStringLiteral("トピック一覧"), QRect(8, 8, 353, 134),
                   QColor(0xC0, 0xFF, 0xFF), 9.75);
  List2 = MakeList(this, "List2", QStringLiteral("メッセージ一覧"), QRect(368, 8, 553, 136),
                   QColor(0xFF, 0xE0, 0xC0), 9);
  List4 = MakeList(this, "List4", QStringLiteral("本文"), QRect(8, 152, 913, 368),
                   QColor(0xFF, 0xFF, 0xC0), 9.75);
  Command1 = new QPushButton(QStringLiteral("End"), this);
  Command1->setObjectName(QStringLiteral("Command1"));
  Command1->setAccessibleName(QStringLiteral("End"));
  Command1->setGeometry(8, 520, 65, 25);
  Command1->setFont(ControlFont(9));

  setTabOrder(Command1, List2);
  setTabOrder(List2, List4);
  setTabOrder(List4, List5);
  Command1->setFocus();

  connect(List5, &ChoiceList::chosen, this, &MainWindow::List5Click);
  connect(List2, &ChoiceList::chosen, this, &MainWindow::List2Click);
  connect(Command1, &QPushButton::clicked, this, &MainWindow::EndProgram);

  olderRows_ = std::make_unique<OlderRows>(*List2, pages_, settings_.boardBase, CleanTitle);
  refresh_ = std::make_unique<TopicRefresh>(*List2, pages_, settings_.boardBase, CleanTitle, *this,
                                            settings_.refreshInterval);
  marks_ = std::make_unique<TopicMarks>(settings_.readMarksFile, settings_.boardBase);
  connect(olderRows_.get(), &OlderRows::appended, this,
          [this](int first) { marks_->MarkShown(*List2, first); });
  connect(refresh_.get(), &TopicRefresh::inserted, this,
          [this](int count) { marks_->MarkInserted(*List2, count); });
  connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this,
          &MainWindow::ChooseTopicAgain);
}

MainWindow::~MainWindow() = default;

void MainWindow::LoadExchList() {
  AppendLines(List5, LoadTopicFile(settings_.topicFile, ExchTable, ExchRow));
}

// The decoder's error is caught where it meets the fetch's outcome: from here on, every way a
// page fails is a reason like the others.
bool MainWindow::GetHtmlSource(const TransferOutcome& fetched, std::u16string& retval,
                               std::optional<NoPageReason>& why) {
  if (const auto* error = std::get_if<TransferError>(&fetched)) {
    why = *error;
    return false;
  }
  const auto& response = std::get<HttpResponse>(fetched);
  if (!Succeeded(response)) {
    why = BadStatus{response.status};
    return false;
  }
  try {
    retval = DecodePage(response.body, response.contentType);
  } catch (const PageDecodingError& error) {
    why = error;
    return false;
  }
  return true;
}

void MainWindow::PageArrived(const FetchedPage& fetched) {
  if (fetched.unchanged) return;
  std::u16string page;
  std::optional<NoPageReason> why;
  if (GetHtmlSource(fetched.outcome, page, why)) {
    fetched.walk(page);
    return;
  }
  const FetchFailure failure = DescribeFailure(fetched.url, *why, settings_.limits);
  qWarning().noquote() << "tovrik:" << QString::fromStdString(failure.logged);
  ShowStopMessage(kFetchFailed, failure.detail);
}

void MainWindow::GetMsgList(const std::u16string& topicId) {
  CurTid = topicId;
  pages_.Choose(BoardPages::Chooser::Line, MessageListUrl(settings_.boardBase, topicId),
                BoardPages::Kind::List,
                [this, topicId](const std::u16string& page) { ShowNewestRows(topicId, page); });
}

void MainWindow::ShowNewestRows(const std::u16string& topicId, const std::u16string& page) {
  marks_->Visit(topicId);
  AppendLines(List2, olderRows_->WalkNewestPage(topicId, page));
  marks_->MarkShown(*List2, 0);
  refresh_->Follow(topicId);
  FetchNewestAhead();
}

void MainWindow::GetMsgBody(const std::u16string& msgNo) {
  pages_.Choose(BoardPages::Chooser::Line, MessageUrl(settings_.boardBase, CurTid, msgNo),
                BoardPages::Kind::Message, [this](const std::u16string& page) {
                  AppendLines(List4, WalkMessageBody(page));
                  marks_->MarkOpened(List2->currentItem());
                  FetchNeighboursAhead();
                });
}

void MainWindow::List5Click() {
  const QListWidgetItem* chosen = List5->currentItem();
  if (chosen == nullptr) return;
  pages_.Abandon(BoardPages::Chooser::Line);
  olderRows_->Drop();
  refresh_->Stop();
  bunkai(chosen->text().toStdU16String(), SelWords);
  List4->clear();
  List2->clear();
  // A line whose first word names no row of the table has no topic to fetch.
  const auto row = TopicRowOfWord(SelWords.Slot(1));
  if (!row) return;
  GetMsgList(ExchTable.Cell(*row, 3));
}

void MainWindow::List2Click() {
  const QListWidgetItem* chosen = List2->currentItem();
  if (chosen == nullptr) return;
  pages_.Abandon(BoardPages::Chooser::Line);
  bunkai(chosen->text().toStdU16String(), SelWords);
  List4->clear();
  GetMsgBody(SelWords.Slot(1));
}

// Anew: not the list fetched ahead or on its way, which may be older than the reader wants.
// Asked if changed, the lists stay as they are until a changed page comes, and a 304 leaves
// them be.
void MainWindow::ChooseTopicAgain() {
  const QListWidgetItem* topic = List5->currentItem();
  if (List5->selectedItems().isEmpty() || topic == nullptr) return;
  const std::string url = MessageListUrl(settings_.boardBase, CurTid);
  if (!pages_.Remembers(url) || List2->count() == 0) {
    pages_.Forget(url);
    List5Click();
    return;
  }
  const QString line = topic->text();
  pages_.Choose(
      BoardPages::Chooser::Line, url, BoardPages::Kind::List,
      [this, line, topicId = CurTid](const std::u16string& page) {
        olderRows_->Drop();
        bunkai(line.toStdU16String(), SelWords);
        List4->clear();
        List2->clear();
        ShowNewestRows(topicId, page);
      },
      BoardPages::Ask::IfChanged);
}

void MainWindow::ShowStopMessage(const QString& text, const QString& informative) {
  ShowStopBox(this, text, informative);
}

void MainWindow::EndProgram() { QApplication::exit(0); }

void MainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  EndProgram();
}

// After the paint, not before it: the first transfer loads libcurl, which would otherwise hold
// the first paint back.
void MainWindow::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (std::exchange(painted_, true)) return;
  QTimer::singleShot(0, this, &MainWindow::FetchFirstTopicAhead);
}

// A reader who chose before the first paint was let through needs no guess.
void MainWindow::FetchFirstTopicAhead() {
  if (List5->count() == 0 || !CurTid.empty()) return;
  SelectionWords words;
  bunkai(List5->item(0)->text().toStdU16String(), words);
  const auto row = TopicRowOfWord(words.Slot(1));
  if (!row) return;
  pages_.FetchAhead(
      {{MessageListUrl(settings_.boardBase, ExchTable.Cell(*row, 3)), BoardPages::Kind::List}});
}

BoardPages::Wanted MainWindow::MessageOfRow(int row) const {
  SelectionWords words;
  bunkai(List2->item(row)->text().toStdU16String(), words);
  return {MessageUrl(settings_.boardBase, CurTid, words.Slot(1)), BoardPages::Kind::Message};
}

void MainWindow::FetchNewestAhead() {
  if (List2->count() > 0) pages_.FetchAhead({MessageOfRow(0)});
}

// Below first: a reader goes down a topic more often than up, and near its end the older rows
// come before the row above. Two at most, as the board is promised.
void MainWindow::FetchNeighboursAhead() {
  const int chosen = List2->currentRow();
  if (chosen < 0) return;
  std::vector<BoardPages::Wanted> next;
  if (chosen + 1 < List2->count()) next.push_back(MessageOfRow(chosen + 1));
  if (auto older = olderRows_->PageAheadOf(chosen)) next.push_back(std::move(*older));
  if (chosen > 0 && next.size() < 2) next.push_back(MessageOfRow(chosen - 1));
  pages_.FetchAhead(std::move(next));
}

}  // namespace tovrik
