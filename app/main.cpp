#include <QApplication>

#include "app/startup.h"
#include "net/board_address.h"
#include "topics/topic_file.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  return tovrik::StartViewer({std::string(tovrik::BoardBase), tovrik::FetchLimits{},
                              std::filesystem::path(tovrik::kTopicFileName)});
}
