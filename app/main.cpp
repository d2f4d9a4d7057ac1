#include <QApplication>

#include "app/main_window.h"
#include "app/stop_message.h"
#include "net/board_address.h"
#include "topics/topic_file.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  tovrik::MainWindow window({std::string(tovrik::BoardBase), tovrik::FetchLimits{},
                             std::filesystem::path(tovrik::kTopicFileName)});
  try {
    window.LoadExchList();
  } catch (const tovrik::TopicFileError& error) {
    tovrik::ShowStopBox(nullptr, QString::fromUtf8(error.what()));
    return 1;
  }
  window.show();
  return application.exec();
}
