#pragma once
// Where the viewer finds its topic file: the working folder, else the configuration folders.

#include <QString>
#include <filesystem>
#include <optional>
#include <vector>

namespace tovrik {

// In the order they are looked in: ExchList.dat in the working folder, then tovrik/ExchList.dat
// in the user's configuration folder ($XDG_CONFIG_HOME) and in each of the system's
// ($XDG_CONFIG_DIRS).
std::vector<std::filesystem::path> TopicFilePlaces();

// The first place that holds something of the name, whatever it is, so that a folder or a FIFO
// there is refused with its own message rather than passed over; none when no place has one.
std::optional<std::filesystem::path> FindTopicFile(
    const std::vector<std::filesystem::path>& places);

// What the user is shown when no place has one: each place looked in, one a line.
QString NoTopicFileMessage(const std::vector<std::filesystem::path>& places);

}  // namespace tovrik
