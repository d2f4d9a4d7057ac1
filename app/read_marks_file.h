#pragma once
// Where the reader's marks are kept (pages/read_marks.h): tovrik/read-marks.sqlite in
// $XDG_STATE_HOME, or in ~/.local/state where that is unset, empty or not an absolute path, as
// the XDG base directory rules say. Read from the variable, since Qt's own name for this place
// (QStandardPaths::GenericStateLocation) is younger than the Qt we build on.

#include <filesystem>

namespace tovrik {

std::filesystem::path ReadMarksFile();

}  // namespace tovrik
