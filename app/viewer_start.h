#pragma once
// Starting the viewer once its QApplication is made (app/qt_application.h): the topic file is
// found and loaded into the window before the window is first shown and run.

#include <filesystem>
#include <string>
#include <vector>

#include "app/main_window.h"

namespace tovrik {

// Shows the window and runs until the program ends; a topic file that cannot be loaded ends
// it at once with its message, before any window is shown. Gives the exit status.
int StartViewer(WindowSettings settings);

// The same on boardBase with the topic file of the first of topicFilePlaces that has one;
// when none has one, ends at once with a message that names each place.
int StartViewer(std::string boardBase, const std::vector<std::filesystem::path>& topicFilePlaces);

}  // namespace tovrik
