/*
 * Keeps the window on the stack around the event loop; a TopicFileError while loading becomes a
 * message box and status 1.
 */
#include "app/startup.h"

#include <QApplication>

#include "app/stop_message.h"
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

}  // namespace tovrik
