#pragma once
// Whether the window has a display to go to, asked before QApplication, which aborts the
// program when its platform finds none.

#include <string>
#include <string_view>
#include <vector>

namespace tovrik {

inline constexpr std::string_view kNoDisplayMessage =
    "tovrik: no display to open the window on (DISPLAY and WAYLAND_DISPLAY name none that "
    "answers); start it from a desktop session, or under a virtual display: xvfb-run -a tovrik";

// arguments: the command line, for Qt's own -platform and -display. True when the platform Qt
// will use can reach its display, or is one that needs none or that this check does not know.
bool DisplayAvailable(const std::vector<std::string>& arguments);

}  // namespace tovrik
