/*
 * Turns the argument list into a ViewerCommand: a board base to run on, or a text with an exit
 * status. ReadViewerCommandLine looks at parse errors, help, version, stray words and --board in
 * that order, and the first that applies decides the result. A --board value must pass
 * BoardAddressFault before BoardBaseOf rewrites it, since BoardBaseOf checks nothing itself.
 * Nothing here prints or exits; that is left to the caller.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QUrl>
#include <array>

#include "net/board_address.h"

namespace tovrik {
namespace {

ViewerCommand Ending(int status, std::string text) { return {{}, status, std::move(text)}; }

ViewerCommand Fault(const QString& text) {
  return Ending(2, "tovrik: " + text.toStdString() + "\n");
}

// Qt names the program in the usage line only when an application object is there.
std::string HelpText(const QCommandLineParser& parser, const QString& programName) {
  if (QCoreApplication::instance() != nullptr) return parser.helpText().toStdString();
  QByteArray name = programName.toLocal8Bit();
  int argc = 1;
  // QCoreApplication holds on to argc and argv, so these locals and the bytes of name must outlive
  // it; declared before it, they are destroyed after it.
  std::array<char*, 2> argv{name.data(), nullptr};
  const QCoreApplication application(argc, argv.data());
  return parser.helpText().toStdString();
}

}  // namespace

// The first failing check names the fault. "localhost:8061" is valid and not relative, because
// "localhost" reads as its scheme, so it is turned down at the http/https check.
std::optional<std::string> BoardAddressFault(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  const std::string quoted = "\"" + address.toStdString() + "\"";
  if (address.isEmpty()) return "the address is empty";
  if (!url.isValid()) return quoted + " is not a valid address: " + url.errorString().toStdString();
  if (url.isRelative()) return quoted + " is not an absolute address (http://host:port)";
  if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
    return quoted + " is not an http or https address";
  }
  if (url.host().isEmpty()) return quoted + " has no host";
  if (url.hasQuery()) return quoted + " has a query (?...), which the board's addresses add";
  if (url.hasFragment()) return quoted + " has a fragment (#...)";
  return std::nullopt;
}

std::string BoardBaseOf(const QString& address) {
  std::string base = QUrl(address, QUrl::StrictMode).toString(QUrl::FullyEncoded).toStdString();
  if (base.ends_with('/')) base.pop_back();
  return base;
}

ViewerCommand ReadViewerCommandLine(const QStringList& arguments, bool qtOptionsTaken) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "為替掲示板: a viewer for the foreign-exchange message board.\n\n"
      "Topics: the first ExchList.dat found in the working folder, in ~/.config/tovrik/\n"
      "($XDG_CONFIG_HOME) or in /etc/xdg/tovrik/ ($XDG_CONFIG_DIRS); one topic a line,\n"
      "\"number,name,topic id\".\n"
      "Board: tovrik-board serves the sample board on http://127.0.0.1:8061 unless its\n"
      "--port says otherwise (tovrik-board --help).\n"
      "Qt's own options (-platform, -display ...) are taken as well."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Displays help on commandline options."));
  const QCommandLineOption board(
      QStringLiteral("board"),
      QStringLiteral("The board's base address for this run (default %1).")
          .arg(QString::fromUtf8(BoardBase.data(), static_cast<qsizetype>(BoardBase.size()))),
      QStringLiteral("URL"));
  parser.addOption(help);
  const QCommandLineOption version = parser.addVersionOption();
  parser.addOption(board);

  // parse() only records what is wrong, where process() would print and exit by itself.
  const bool parsed = parser.parse(arguments);
  // On the first reading an unknown option is no fault, but --board without its value is: that
  // error leaves unknownOptionNames() empty.
  if (!parsed && (qtOptionsTaken || parser.unknownOptionNames().isEmpty())) {
    return Fault(parser.errorText());
  }
  // Help wins when --version is given too; value(0) yields an empty name for an empty list.
  if (parser.isSet(help)) return Ending(0, HelpText(parser, arguments.value(0)));
  if (parser.isSet(version)) {
    return Ending(0, "tovrik " TOVRIK_VERSION "\n");
  }
  if (qtOptionsTaken && !parser.positionalArguments().isEmpty()) {
    return Fault(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments()[0]));
  }
  if (!parser.isSet(board)) return {std::string(BoardBase), std::nullopt, {}};
  if (const auto fault = BoardAddressFault(parser.value(board))) {
    return Fault(QStringLiteral("--board: ") + QString::fromStdString(*fault));
  }
  return {BoardBaseOf(parser.value(board)), std::nullopt, {}};
}

}  // namespace tovrik
