#pragma once
// The warning style of a text that does not agree with the value the program holds: red text
// on a pale red ground, and the reason as the tooltip.

#include <QColor>
#include <QString>

class QWidget;

inline const QColor kWarningText(190, 0, 0);
inline const QColor kWarningGround(255, 222, 222);

// Draws `widget` in the warning style with `reason` as its tooltip; an empty reason gives it
// back its usual look and no tooltip.
void ShowWarning(QWidget* widget, const QString& reason);
