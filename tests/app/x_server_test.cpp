// The built program on a real X server (an Xvfb of the test's own), chosen in with the pointer as
// a user does: after each choice the screen shows the rows and the body, with a near board and
// with one whose answers come late.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "tests/app/late_board.h"
#include "tests/app/text_pixels.h"
#include "tests/support/test_window.h"

namespace tovrik {
namespace {

using std::chrono::milliseconds;
using test::TextPixels;

const int kWait = static_cast<int>(test::kIdleWait.count());
const QString kTitle = QStringLiteral("為替掲示板");
const std::string kTopics = "1,ドル円,usdjpy\r\n2,ユーロ円,eurjpy\r\n";

// The lists inside their frames, in the window's coordinates, and a point on each first line.
constexpr QRect kTopicArea(12, 12, 345, 126);
constexpr QRect kRowArea(372, 12, 545, 128);
constexpr QRect kBodyArea(12, 156, 905, 360);
constexpr QPoint kFirstTopic(60, 17);
constexpr QPoint kFirstRow(500, 17);
// The upper part of the first row's text, clear of the second row's.
constexpr QRect kFirstRowBand(372, 13, 545, 8);

// A helper program run to its end; its standard output, or none when it failed.
std::optional<QByteArray> Run(const QString& program, const QStringList& arguments,
                              const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  if (!process.waitForFinished(kWait)) {
    process.kill();
    process.waitForFinished();
    return std::nullopt;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
  return process.readAllStandardOutput();
}

// An Xauthority file with one cookie for any display: the display is known only once Xvfb has
// picked it, and Xvfb reads its cookies at start.
void WriteCookie(const QString& path) {
  QByteArray entry("\xff\xff", 2);  // FamilyWild
  const auto field = [&entry](const QByteArray& bytes) {
    entry.append(static_cast<char>(bytes.size() >> 8));
    entry.append(static_cast<char>(bytes.size() & 0xFF));
    entry.append(bytes);
  };
  QByteArray cookie;
  std::random_device random;
  for (int i = 0; i < 16; ++i) cookie.append(static_cast<char>(random()));
  field({});  // any address
  field({});  // any display number
  field("MIT-MAGIC-COOKIE-1");
  field(cookie);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size()) {
    throw std::runtime_error("cannot write " + path.toStdString());
  }
}

// Xvfb on a display it finds free itself, open only to those who hold the cookie.
class XServer {
 public:
  explicit XServer(const QTemporaryDir& folder) {
    const QString authority = folder.filePath(QStringLiteral("Xauthority"));
    WriteCookie(authority);
    // -noreset: by default the server resets when its last client leaves, and a viewer that
    // connects just then (while xdotool comes and goes) finds no display.
    process_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-auth", authority, "-nolisten",
                                            "tcp", "-noreset", "-screen", "0", "1280x1024x24"});
    QByteArray number;
    while (!number.endsWith('\n') && process_.waitForReadyRead(kWait)) {
      number += process_.readAllStandardOutput();
    }
    if (!number.endsWith('\n')) {
      error_ = "no display number; " + QString::fromLocal8Bit(process_.readAllStandardError());
      return;
    }
    environment_ = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"}) {
      environment_.remove(QLatin1String(name));
    }
    environment_.insert(QStringLiteral("DISPLAY"), ":" + QString::fromLatin1(number.trimmed()));
    environment_.insert(QStringLiteral("XAUTHORITY"), authority);
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
    // The reader's marks of these runs stay in the test's folder.
    environment_.insert(QStringLiteral("XDG_STATE_HOME"), folder.path());
    environment_.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1"));
    error_.clear();
  }
  ~XServer() {
    // A clean end removes the display's lock file and socket.
    process_.terminate();
    if (!process_.waitForFinished(kWait)) process_.kill();
    process_.waitForFinished();
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool started() const { return error_.isEmpty(); }
  const QString& error() const { return error_; }
  // For the programs that run on it.
  const QProcessEnvironment& environment() const { return environment_; }

 private:
  QProcess process_;
  QString error_ = QStringLiteral("not started");
  QProcessEnvironment environment_;
};

// The viewer's window on the X server, found, clicked and read back from the screen.
class Viewer {
 public:
  Viewer(const XServer& x, const QTemporaryDir& folder, const std::string& boardBase)
      : environment_(x.environment()) {
    process_.setProcessEnvironment(environment_);
    process_.setWorkingDirectory(folder.path());  // where its topic file is
    process_.start(QStringLiteral(TOVRIK_EXECUTABLE),
                   {QStringLiteral("--board"), QString::fromStdString(boardBase)});
  }
  ~Viewer() {
    process_.kill();
    process_.waitForFinished();
  }
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // Until the window is on the screen; false when it never comes.
  bool WaitForWindow() {
    const QStringList search = {
        "search", "--all", "--onlyvisible", "--pid", QString::number(process_.processId()),
        "--name", kTitle};
    return QTest::qWaitFor(
        [&] {
          window_ = QString::fromLatin1(Run("xdotool", search, environment_).value_or(""))
                        .section('\n', 0, 0);
          return !window_.isEmpty();
        },
        kWait);
  }

  bool Click(QPoint at) const {
    return Run("xdotool",
               {"mousemove", "--window", window_, QString::number(at.x()), QString::number(at.y()),
                "click", "1"},
               environment_)
        .has_value();
  }

  // The window's pixels as the X server holds them.
  QImage Screen() const {
    return QImage::fromData(
        Run("import", {"-window", window_, "png:-"}, environment_).value_or(QByteArray()), "PNG");
  }

  // Reads the screen until the area shows text; false when it never does.
  bool WaitForText(QRect area) const {
    return QTest::qWaitFor([&] { return TextPixels(Screen(), area) > 0; }, kWait);
  }

  QString errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

 private:
  QProcessEnvironment environment_;
  QProcess process_;
  QString window_;
};

// Why the screen cannot be read back here, if it cannot.
std::optional<std::string> NoScreenTools() {
  for (const char* program : {"Xvfb", "xdotool", "import"}) {
    if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty()) {
      return std::string(program) +
             " is not installed; tools/deps.sh installs xvfb, xdotool and imagemagick";
    }
  }
  return std::nullopt;
}

// A real X server of the test's own, and the topic file in the folder the viewer starts in.
class RealScreen : public testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = NoScreenTools()) GTEST_SKIP() << *missing;
    ASSERT_TRUE(folder.isValid());
    x.emplace(folder);
    if (!x->started()) GTEST_SKIP() << "Xvfb could not start here: " << x->error().toStdString();
    std::ofstream(folder.filePath(QStringLiteral("ExchList.dat")).toStdString(), std::ios::binary)
        << kTopics;
  }

  const QTemporaryDir folder;
  std::optional<XServer> x;
};

TEST_F(RealScreen, ShowsTheRowsAndTheBodyOfEachChoiceFromANearAndALateBoard) {
  for (const milliseconds delay : {milliseconds(0), milliseconds(150)}) {
    SCOPED_TRACE("answers " + std::to_string(delay.count()) + " ms late");
    const test::LateBoard server(PageCharset::EucJp, delay);
    Viewer viewer(*x, folder, server.BaseUrl());
    ASSERT_TRUE(viewer.WaitForWindow()) << viewer.errors().toStdString();
    ASSERT_TRUE(viewer.WaitForText(kTopicArea)) << "the topics are not on the screen";
    ASSERT_EQ(TextPixels(viewer.Screen(), kRowArea), 0);

    ASSERT_TRUE(viewer.Click(kFirstTopic));
    ASSERT_TRUE(viewer.WaitForText(kRowArea)) << "the rows never reached the screen";
    ASSERT_EQ(TextPixels(viewer.Screen(), kBodyArea), 0);

    ASSERT_TRUE(viewer.Click(kFirstRow));
    EXPECT_TRUE(viewer.WaitForText(kBodyArea)) << "the body never reached the screen";
    EXPECT_GT(TextPixels(viewer.Screen(), kRowArea), 0) << "the rows went from the screen";
  }
}

// The marks on a real screen: the row opened in one run is drawn in the dimmer text of a read
// row in the next, which the near-black of unread text is not.
TEST_F(RealScreen, ARowOpenedInOneRunIsDrawnReadInTheNext) {
  const test::LateBoard server(PageCharset::EucJp, milliseconds(0));
  std::optional<int> unread;  // the first row's near-black pixels in the first run
  for (const bool again : {false, true}) {
    SCOPED_TRACE(again ? "the second run" : "the first run");
    Viewer viewer(*x, folder, server.BaseUrl());
    ASSERT_TRUE(viewer.WaitForWindow()) << viewer.errors().toStdString();
    ASSERT_TRUE(viewer.WaitForText(kTopicArea));
    ASSERT_TRUE(viewer.Click(kFirstTopic));
    ASSERT_TRUE(viewer.WaitForText(kRowArea));
    const int firstRowText = TextPixels(viewer.Screen(), kFirstRowBand);
    if (!again) {
      unread = firstRowText;
      ASSERT_GT(firstRowText, 0);
    } else {
      // The dimmer text's smoothed edges may still dip below near-black here and there.
      EXPECT_LT(firstRowText * 4, *unread) << "the row opened before is not drawn as read";
    }
    ASSERT_TRUE(viewer.Click(kFirstRow));
    ASSERT_TRUE(viewer.WaitForText(kBodyArea)) << "the body never reached the screen";
  }
}

}  // namespace
}  // namespace tovrik
