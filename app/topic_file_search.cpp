/*
 * Builds the ordered candidate paths, picks the first that is not absent, and words the message
 * for when none is left. Callers pass the same list to search and message, so the user reads the
 * places really tried.
 */
#include "app/topic_file_search.h"

#include <QFile>
#include <QStandardPaths>
#include <cerrno>

#include "topics/topic_file.h"

namespace tovrik {

std::vector<std::filesystem::path> TopicFilePlaces() {
  std::error_code error;
  // With an error_code, current_path gives an empty path on failure instead of throwing, which
  // leaves the bare file name.
  std::vector<std::filesystem::path> places{std::filesystem::current_path(error) /
                                            std::string(kTopicFileName)};
  for (const QString& folder :
       QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
    places.push_back(std::filesystem::path(QFile::encodeName(folder).toStdString()) / "tovrik" /
                     std::string(kTopicFileName));
  }
  return places;
}

std::optional<std::filesystem::path> FindTopicFile(
    const std::vector<std::filesystem::path>& places) {
  for (const std::filesystem::path& place : places) {
    // status follows links, so a dangling link counts as not found.
    std::error_code error;
    // A place that cannot be looked into (no permission) counts as found: reading it says why.
    if (std::filesystem::status(place, error).type() != std::filesystem::file_type::not_found) {
      return place;
    }
  }
  return std::nullopt;
}

QString NoTopicFileMessage(const std::vector<std::filesystem::path>& places) {
  // No open was tried here, so ENOENT is passed by hand.
  QString message =
      QString::fromStdString(OpenFailureMessage(std::string(kTopicFileName), ENOENT)) +
      QStringLiteral("\n次の場所を探しました:");
  for (const std::filesystem::path& place : places) {
    message += QLatin1Char('\n') + QFile::decodeName(QByteArray::fromStdString(place.string()));
  }
  return message;
}

}  // namespace tovrik
