/*
 * Runs a Qt colour dialog built afresh for each call and converts between TColor and QColor around
 * it.
 */
#include "platform/widgets/ColorDialog.h"

#include <QColorDialog>
#include <QWidget>

#include "platform/QtCanvas.h"

ColorDialog::ColorDialog(QWidget* owner) : QObject(owner), owner_(owner) {}

std::optional<TColor> ColorDialog::Run(const QColor& shown) {
  QColorDialog dialog(shown, owner_);
  dialog.setObjectName(objectName());
  // Qt's own dialog rather than the desktop's, so that it can be driven like any widget.
  dialog.setOption(QColorDialog::DontUseNativeDialog, true);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  color_ = dialog.currentColor();
  return FromQColor(color_);
}

std::optional<TColor> ColorDialog::Execute() { return Run(color_); }

std::optional<TColor> ColorDialog::Execute(TColor start) {
  const QColor shown = ToQColor(start);
  const std::optional<TColor> chosen = Run(shown);
  // Both sides have gone through QColor, so a `start` that QColor cannot hold in full comes back
  // unchanged instead of in its converted form.
  if (chosen && *chosen == FromQColor(shown)) return start;
  return chosen;
}

TColor ColorDialog::Color() const { return FromQColor(color_); }
