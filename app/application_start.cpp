/*
 * Makes the QApplication under a temporary message handler. A fatal message ends the process from
 * inside the constructor; the others are queued, then replayed in the order they came through the
 * handler that was there before. The queue is emptied at the end, so a later call would start with
 * none.
 */
#include "app/application_start.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdio>
#include <cstdlib>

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

void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kNoDisplayMessage.size()),
                 kNoDisplayMessage.data());
    std::_Exit(1);
  }
  HeldMessages().append(
      {type, context.file, context.line, context.function, context.category, text});
}

}  // namespace

std::unique_ptr<QApplication> StartApplication(int& argc, char** argv) {
  const QtMessageHandler previous = qInstallMessageHandler(HoldOrEnd);
  auto application = std::make_unique<QApplication>(argc, argv);
  // Put back before the replay: qt_message_output goes through the installed handler, and
  // HoldOrEnd would append to the list being walked.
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
