#pragma once
// The one kind of message box the user meets: modal, stop icon, one OK button, and the window's
// caption, so that it reads as the program's before the window is there as well.

#include <QString>

class QWidget;

namespace tovrik {

// 「為替掲示板」
QString WindowCaption();

// `informative`, when given, goes under `text` in the box's smaller type.
void ShowStopBox(QWidget* parent, const QString& text, const QString& informative = {});

}  // namespace tovrik
