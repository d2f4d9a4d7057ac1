#pragma once
// The viewer's command line: tovrik [--board URL] [--help] [--version], beside Qt's own options.

#include <QStringList>
#include <optional>
#include <string>

namespace tovrik {

// What the command line asks for: to run on a board, or to print a text and end.
struct ViewerCommand {
  std::string boardBase;
  std::optional<int> exitStatus;  // set: print text and end; 0 on standard output, else on errors
  std::string text;
};

// arguments: the program's name first. Before QApplication has taken Qt's own options
// (-platform, -display ...) out of them, an unknown option or a stray word may yet be one of
// those: with qtOptionsTaken false they are let through, to be judged on the second reading.
// --help and --version answer at once, a bad --board ends with status 2.
ViewerCommand ReadViewerCommandLine(const QStringList& arguments, bool qtOptionsTaken);

// The fault of a --board address, or none: it must be an absolute http or https address with
// a host and without query or fragment.
std::optional<std::string> BoardAddressFault(const QString& address);

// The address as the requests use it: fully encoded, a trailing slash dropped.
std::string BoardBaseOf(const QString& address);

}  // namespace tovrik
