/*
 * Builds the critical box on the stack and blocks in exec until the user has closed it.
 */
#include "app/stop_message.h"

#include <QMessageBox>

namespace tovrik {

QString WindowCaption() { return QStringLiteral("為替掲示板"); }

void ShowStopBox(QWidget* parent, const QString& text, const QString& informative) {
  QMessageBox box(QMessageBox::Critical, WindowCaption(), text, QMessageBox::Ok, parent);
  box.setInformativeText(informative);
  box.exec();
}

}  // namespace tovrik
