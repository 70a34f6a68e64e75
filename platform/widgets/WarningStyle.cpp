#include "platform/widgets/WarningStyle.h"

#include <QPalette>
#include <QWidget>

void ShowWarning(QWidget* widget, const QString& reason) {
  // Called on every redraw: a widget whose state stays is left alone, not polished again.
  if (widget->toolTip() == reason) return;
  widget->setToolTip(reason);
  if (reason.isEmpty()) {
    widget->setPalette(QPalette());
    return;
  }
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Text, kWarningText);
  palette.setColor(QPalette::Base, kWarningGround);
  widget->setPalette(palette);
}
