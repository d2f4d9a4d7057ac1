#pragma once
// Making the application object where Qt may find no display: Qt would end the program with a
// core dump, the user gets one line that says what to do and exit status 1 instead.

#include <QApplication>
#include <memory>
#include <string_view>

namespace tovrik {

inline constexpr std::string_view kNoDisplayMessage =
    "tovrik: no display to open the window on (DISPLAY and WAYLAND_DISPLAY name none that "
    "answers); start it from a desktop session, or under a virtual display: xvfb-run -a tovrik";

// Qt's messages while the application starts are held back and written once it has started;
// a fatal one, which only a platform that cannot start gives, ends the program with
// kNoDisplayMessage on standard error and status 1.
std::unique_ptr<QApplication> StartApplication(int& argc, char** argv);

}  // namespace tovrik
