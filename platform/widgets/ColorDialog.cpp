#include "platform/widgets/ColorDialog.h"

#include <QColorDialog>
#include <QWidget>

#include "platform/QtCanvas.h"

ColorDialog::ColorDialog(QWidget* owner) : QObject(owner), owner_(owner) {}

std::optional<TColor> ColorDialog::Execute() {
  QColorDialog dialog(color_, owner_);
  dialog.setObjectName(objectName());
  // Qt's own dialog rather than the desktop's, so that it can be driven like any widget.
  dialog.setOption(QColorDialog::DontUseNativeDialog, true);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  color_ = dialog.currentColor();
  return FromQColor(color_);
}

TColor ColorDialog::Color() const { return FromQColor(color_); }
