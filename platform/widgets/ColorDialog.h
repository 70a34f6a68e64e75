#pragma once
// The colour chooser of a window. It opens with the colour last confirmed in it (black at
// first), not with any colour of the caller.

#include <QColor>
#include <QObject>
#include <optional>

#include "core/Figures.h"

class QWidget;

class ColorDialog : public QObject {
  Q_OBJECT

 public:
  explicit ColorDialog(QWidget* owner);

  // Shows the chooser modally. The confirmed colour, or nullopt when cancelled.
  std::optional<TColor> Execute();
  TColor Color() const;

 private:
  QWidget* owner_;
  QColor color_ = Qt::black;
};
