/*
 * Builds a path under the user's state directory, creating nothing.
 */
#include "app/read_marks_file.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace tovrik {

std::filesystem::path ReadMarksFile() {
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  // An unset, empty or relative value falls back to the home directory.
  if (!QDir::isAbsolutePath(state)) state = QDir::homePath() + QStringLiteral("/.local/state");
  return std::filesystem::path(QFile::encodeName(state).toStdString()) / "tovrik" /
         "read-marks.sqlite";
}

}  // namespace tovrik
