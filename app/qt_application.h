#pragma once
// Making the QApplication, and with it Qt's platform, before the viewer starts
// (app/viewer_start.h). Qt may find no display: where it would end the program with a core
// dump, the user gets one line that says why and what to do, and exit status 1 instead.

#include <QApplication>
#include <memory>
#include <string_view>

namespace tovrik {

// How that line begins; in brackets it goes on with Qt's own reasons where Qt gave them (no such
// platform plugin, a display that does not answer).
inline constexpr std::string_view kNoDisplayLineStart = "tovrik: no display to open the window on";

// Qt's messages while the application starts are held back and written once it has started;
// a fatal one, which only a platform that cannot start gives, ends the program with that line
// on standard error and status 1.
std::unique_ptr<QApplication> MakeQtApplication(int& argc, char** argv);

}  // namespace tovrik
