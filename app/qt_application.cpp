#include "app/qt_application.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tovrik {
namespace {

// QMessageLogContext only points into Qt's memory; a held message keeps copies.
struct HeldMessage {
  QtMsgType type;
  QByteArray file;
  int line;
  QByteArray function;
  QByteArray category;
  QString text;
};

// Only the main thread writes here, while the application object is being made.
QList<HeldMessage>& HeldMessages() {
  static QList<HeldMessage> held;
  return held;
}

// Qt's platform plugins warn of what went wrong before the fatal message, which only says that
// none could start.
QStringList PlatformReasons() {
  QStringList reasons;
  for (const HeldMessage& message : HeldMessages()) {
    if ((message.type == QtWarningMsg || message.type == QtCriticalMsg) &&
        message.category.startsWith("qt.qpa")) {
      reasons.append(message.text.trimmed());
    }
  }
  return reasons;
}

std::string NoDisplayLine() {
  const QStringList reasons = PlatformReasons();
  const std::string why = reasons.isEmpty()
                              ? "DISPLAY and WAYLAND_DISPLAY name none that answers"
                              : "Qt: " + reasons.join(QStringLiteral("; ")).toStdString();
  return std::string(kNoDisplayLineStart) + " (" + why +
         "); start it from a desktop session, or under a virtual display: xvfb-run -a tovrik";
}

void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s\n", NoDisplayLine().c_str());
    std::_Exit(1);
  }
  HeldMessages().append(
      {type, context.file, context.line, context.function, context.category, text});
}

}  // namespace

std::unique_ptr<QApplication> MakeQtApplication(int& argc, char** argv) {
  const QtMessageHandler previous = qInstallMessageHandler(HoldOrEnd);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  for (const HeldMessage& message : HeldMessages()) {
    const QMessageLogContext context(message.file.constData(), message.line,
                                     message.function.constData(), message.category.constData());
    qt_message_output(message.type, context, message.text);
  }
  HeldMessages().clear();
  return application;
}

}  // namespace tovrik
