#include "app/stop_message.h"

#include <QMessageBox>

namespace tovrik {

void ShowStopBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Tovrik"), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace tovrik
