#pragma once
// The one kind of message box the user meets: modal, stop icon, one OK button, caption Tovrik.

#include <QString>

class QWidget;

namespace tovrik {

void ShowStopBox(QWidget* parent, const QString& text);

}  // namespace tovrik
