// The built program on its command line: what it answers, and with which exit status, before
// any window opens.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "app/qt_application.h"
#include "net/board_address.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

// Starts the built executable as a child process for each table row and compares its exit status
// and the start of its first output line with what the row expects. RunTovrik clears the inherited
// display settings, adds the row's own, waits for the child and condenses the outcome into an
// Answer, which the parameterized test then checks. Two further tests call ReadViewerCommandLine
// in this process instead, for results that an exit status and one line would not show: the
// normalized board address and the full help text.
struct Answer {
  // Stays -1 when the child did not start, ran past the time limit or crashed, so no row, all of
  // which expect 0, 1 or 2, can pass by accident.
  int status = -1;
  QString firstLine;  // of standard output after status 0, else of standard error
};

// Runs tovrik with no display to go to, unless the arguments or extraEnvironment give one.
Answer RunTovrik(const QStringList& arguments, const QStringList& extraEnvironment) {
  const QTemporaryDir runtime;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Must come before extraEnvironment is applied, or a row's own DISPLAY or QT_QPA_PLATFORM would
  // be removed again.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"}) {
    environment.remove(QLatin1String(name));
  }
  // Keeps Qt's note about a missing runtime folder off standard error.
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  for (const QString& entry : extraEnvironment) {
    // Splits at the first '=' only: "DISPLAY=:59123" gives the name DISPLAY and the value
    // ":59123", and a value that itself holds '=' stays whole.
    environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
  }
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(TOVRIK_EXECUTABLE), arguments);
  // Also false when the program could not be started, so a wrong executable path gives the same
  // empty Answer as a hang of ten seconds.
  if (!process.waitForFinished(10000)) {
    process.kill();
    // Waits for the kill to take effect, since Qt warns when a QProcess is destroyed while its
    // child still runs.
    process.waitForFinished();
    return {};
  }
  // The exit code picks the stream, so an error message written to standard output leaves
  // firstLine without the expected text.
  const QByteArray output =
      process.exitCode() == 0 ? process.readAllStandardOutput() : process.readAllStandardError();
  // An exit code means something only after a normal exit; a crash is reported as -1 whatever the
  // code says.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromLocal8Bit(output).section(QLatin1Char('\n'), 0, 0)};
}

struct CommandLineCase {
  const char* name;
  QStringList arguments;
  QStringList environment;
  int status;
  // Only a prefix, so a row can leave out wording that comes from Qt: BadPort stops right after
  // "is not a valid address: ".
  QString firstLineStart;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommandLineCase; failures then show the row's name instead of raw bytes.
void PrintTo(const CommandLineCase& lineCase, std::ostream* out) { *out << lineCase.name; }

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, AnswersBeforeAnyWindow) {
  const Answer answer = RunTovrik(GetParam().arguments, GetParam().environment);
  EXPECT_EQ(answer.status, GetParam().status);
  EXPECT_TRUE(answer.firstLine.startsWith(GetParam().firstLineStart))
      << answer.firstLine.toStdString();
}

const QString kNoDisplay =
    QString::fromUtf8(kNoDisplayLineStart.data(), kNoDisplayLineStart.size());

// Status 0 goes with help and version, 1 with a display that cannot be reached, 2 with a bad
// command line. The rows with a bad --board set no platform, so they also show that the address is
// refused before the display matters. The rows with an unknown option or a stray word choose
// offscreen, so a missing display cannot be what ends them.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    testing::Values(
        // Past the address check, the good address meets the missing display.
        CommandLineCase{"GoodAddress", {"--board", "http://127.0.0.1:8061/"}, {}, 1, kNoDisplay},
        CommandLineCase{
            "GoodAddressWithPath", {"--board=https://board.example/fx/"}, {}, 1, kNoDisplay},
        CommandLineCase{"NotHttp",
                        {"--board", "ftp://127.0.0.1/"},
                        {},
                        2,
                        R"(tovrik: --board: "ftp://127.0.0.1/" is not an http or https address)"},
        CommandLineCase{"NotAbsolute",
                        {"--board", "board.example"},
                        {},
                        2,
                        R"(tovrik: --board: "board.example" is not an absolute address)"},
        CommandLineCase{"NoHost",
                        {"--board", "http:///fx"},
                        {},
                        2,
                        R"(tovrik: --board: "http:///fx" has no host)"},
        CommandLineCase{"Query",
                        {"--board", "http://127.0.0.1/?board=1"},
                        {},
                        2,
                        R"(tovrik: --board: "http://127.0.0.1/?board=1" has a query)"},
        CommandLineCase{"Fragment",
                        {"--board", "http://127.0.0.1/#top"},
                        {},
                        2,
                        R"(tovrik: --board: "http://127.0.0.1/#top" has a fragment)"},
        CommandLineCase{"BadPort",
                        {"--board", "http://127.0.0.1:99999"},
                        {},
                        2,
                        R"(tovrik: --board: "http://127.0.0.1:99999" is not a valid address: )"},
        CommandLineCase{"Empty", {"--board", ""}, {}, 2, "tovrik: --board: the address is empty"},
        CommandLineCase{"NoValue", {"--board"}, {}, 2, "tovrik: Missing value after '--board'."},
        CommandLineCase{"Help", {"--help"}, {}, 0, "Usage: "},
        CommandLineCase{"Version", {"--version"}, {}, 0, "tovrik 1.0"},
        CommandLineCase{"UnknownOption",
                        {"--bogus"},
                        {"QT_QPA_PLATFORM=offscreen"},
                        2,
                        "tovrik: Unknown option 'bogus'."},
        // Qt takes its own options before the viewer reads the rest.
        CommandLineCase{"UnknownOptionBesideQtsOwn",
                        {"-platform", "offscreen", "--bogus"},
                        {},
                        2,
                        "tovrik: Unknown option 'bogus'."},
        // Qt's warnings while the application starts are held back, then written all the same.
        CommandLineCase{"QtsWarningWhileItStarts",
                        {"-platform", "offscreen", "-style", "bogus", "--bogus"},
                        {},
                        2,
                        "QApplication: invalid style override 'bogus' passed, ignoring it."},
        CommandLineCase{"StrayWord",
                        {"-platform", "offscreen", "usdjpy"},
                        {},
                        2,
                        "tovrik: Unexpected argument 'usdjpy'."},
        CommandLineCase{"NoDisplay", {}, {}, 1, kNoDisplay + " (Qt: could not connect to display"},
        CommandLineCase{"DisplayThatDoesNotAnswer",
                        {},
                        {"DISPLAY=:59123"},
                        1,
                        kNoDisplay + " (Qt: could not connect to display :59123)"},
        CommandLineCase{
            "PlatformThatDoesNotExist",
            {},
            {"QT_QPA_PLATFORM=tovrik-none", "DISPLAY=:59123"},
            1,
            kNoDisplay + R"( (Qt: Could not find the Qt platform plugin "tovrik-none")"},
        CommandLineCase{
            "WaylandThatDoesNotAnswer", {}, {"WAYLAND_DISPLAY=tovrik-none"}, 1, kNoDisplay}),
    [](const testing::TestParamInfo<CommandLineCase>& info) {
      // Becomes the last part of the test's name, so each row needs a unique name of letters,
      // digits or underscores.
      return std::string(info.param.name);
    });

TEST(ReadViewerCommandLine, GivesTheBoardBaseAsTheRequestsUseIt) {
  const auto baseOf = [](const QStringList& arguments) {
    // The program's name goes first, as in argv, so the cases list only the real arguments.
    return ReadViewerCommandLine(QStringList{"tovrik"} + arguments, true).boardBase;
  };
  EXPECT_EQ(baseOf({}), std::string(BoardBase));
  EXPECT_EQ(baseOf({"--board", "http://127.0.0.1:8062/"}), "http://127.0.0.1:8062");
  // Scheme and host come back in lower case and the path loses its final slash: "/fx/" becomes
  // "/fx".
  EXPECT_EQ(baseOf({"--board", "HTTPS://Board.Example/fx/"}), "https://board.example/fx");
  // A host outside ASCII comes back in its Punycode form, with the port kept.
  EXPECT_EQ(baseOf({"--board=http://ドル.example:81"}), "http://xn--gdk8c.example:81");
}

TEST(ReadViewerCommandLine, HelpNamesTheTopicFileAndTheBoardServer) {
  const std::string help = ReadViewerCommandLine({"tovrik", "--help"}, true).text;
  for (const char* named :
       {"ExchList.dat", "~/.config/tovrik/", "/etc/xdg/tovrik/", "tovrik-board", "--board <URL>"}) {
    EXPECT_NE(help.find(named), std::string::npos) << named << " in:\n" << help;
  }
}

}  // namespace
}  // namespace tovrik
