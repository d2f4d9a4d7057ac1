#pragma once
// Starting the viewer: the window loads its topics before it is first shown.

#include "app/main_window.h"

namespace tovrik {

// Shows the window and runs until the program ends; a topic file that cannot be loaded ends
// it at once with its message, before any window is shown. Gives the exit status.
int StartViewer(WindowSettings settings);

}  // namespace tovrik
