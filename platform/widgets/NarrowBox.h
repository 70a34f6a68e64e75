#pragma once
// An edit box narrower than the numbers it shows. A line edit keeps its text cursor at the end
// of a text set from outside, and shows the end of a text too wide for it: "002" for 0.002. A
// narrow box instead shows the start of its text whenever it has no keyboard focus, and resting
// the mouse on it shows the whole text when the box cuts it short (above the box's own tooltip,
// if it has one).

class QLineEdit;

// Makes `box` a narrow box for the rest of its life.
void MakeNarrowBox(QLineEdit* box);

// Whether the box shows its whole text in the room it has.
bool NarrowBoxTextFits(const QLineEdit* box);
