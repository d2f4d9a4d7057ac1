/*
 * The overload that takes places finds the topic file, fills the settings and hands over to the
 * other, which loads the topics, shows the window and runs the event loop. A file not found and a
 * TopicFileError both end in a message box and status 1.
 */
#include "app/viewer_start.h"

#include <QApplication>

#include "app/read_marks_file.h"
#include "app/stop_message.h"
#include "app/topic_file_search.h"
#include "topics/topic_file.h"

namespace tovrik {

int StartViewer(WindowSettings settings) {
  MainWindow window(std::move(settings));
  try {
    window.LoadExchList();
  } catch (const TopicFileError& error) {
    ShowStopBox(nullptr, QString::fromUtf8(error.what()));
    return 1;
  }
  window.show();
  return QApplication::exec();
}

int StartViewer(std::string boardBase, const std::vector<std::filesystem::path>& topicFilePlaces) {
  const auto topicFile = FindTopicFile(topicFilePlaces);
  if (!topicFile) {
    ShowStopBox(nullptr, NoTopicFileMessage(topicFilePlaces));
    return 1;
  }
  return StartViewer(
      {std::move(boardBase), FetchLimits{}, *topicFile, kRefreshInterval, ReadMarksFile()});
}

}  // namespace tovrik
