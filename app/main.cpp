#include <QApplication>
#include <iostream>

#include "app/command_line.h"
#include "app/qt_application.h"
#include "app/topic_file_search.h"
#include "app/viewer_start.h"

namespace {

int Answer(const tovrik::ViewerCommand& command) {
  (*command.exitStatus == 0 ? std::cout : std::cerr) << command.text << std::flush;
  return *command.exitStatus;
}

}  // namespace

// The command line is read twice: first as it came, so that --help, --version and a bad
// --board answer without a display; then without the options QApplication has taken.
int main(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  if (const auto command = tovrik::ReadViewerCommandLine(arguments, false); command.exitStatus) {
    return Answer(command);
  }
  const auto application = tovrik::MakeQtApplication(argc, argv);
  // Lets a Wayland desktop match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.tovrik.Tovrik"));
  const auto command = tovrik::ReadViewerCommandLine(QApplication::arguments(), true);
  if (command.exitStatus) return Answer(command);
  return tovrik::StartViewer(command.boardBase, tovrik::TopicFilePlaces());
}
