// The viewer as app/main.cpp starts it, with one addition: it reports when its window has
// painted and then ends. Run in the folder of its ExchList.dat.
#include <QApplication>

#include "app/viewer_start.h"
#include "bench/window/shown_reporter.h"
#include "net/board_address.h"
#include "topics/topic_file.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  const tovrik::bench::ShownReporter reporter;
  return tovrik::StartViewer({std::string(tovrik::BoardBase), tovrik::FetchLimits{},
                              std::filesystem::path(tovrik::kTopicFileName)});
}
