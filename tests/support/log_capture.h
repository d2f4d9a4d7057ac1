#pragma once
// The warnings Qt's log gets while a LogCapture lives, for tests of what the viewer logs.

#include <QStringList>
#include <QtGlobal>

namespace tovrik::test {

class LogCapture {
 public:
  LogCapture() : previous_(qInstallMessageHandler(Capture)) { Lines().clear(); }
  ~LogCapture() { qInstallMessageHandler(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  static QStringList& Lines() {
    static QStringList lines;
    return lines;
  }

 private:
  static void Capture(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) Lines().append(text);
  }

  QtMessageHandler previous_;
};

}  // namespace tovrik::test
