#pragma once
// The colour chooser of a window. Opened without a colour, it shows the colour last confirmed
// in it (black at first), not any colour of the caller; opened at a colour, it shows that one.

#include <QColor>
#include <QObject>
#include <optional>

#include "core/Figures.h"

class QWidget;

class ColorDialog : public QObject {
  Q_OBJECT

 public:
  explicit ColorDialog(QWidget* owner);

  // Shows the chooser modally at the colour last confirmed. The confirmed colour, or nullopt
  // when cancelled.
  std::optional<TColor> Execute();
  // Shows the chooser modally at `start`, so that confirming at once keeps it: `start` itself
  // comes back then, also a value beyond the chooser's 24 bits.
  std::optional<TColor> Execute(TColor start);
  TColor Color() const;

 private:
  std::optional<TColor> Run(const QColor& shown);

  QWidget* owner_;
  QColor color_ = Qt::black;
};
