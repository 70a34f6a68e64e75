#pragma once
// The chooser of the two limits from the design codes: the types of structure grouped by the
// table they come from, each with its two values, and the unit of the tables' settlements.
// objectName "LimitsFromCodesWindow".

#include <QDialog>

#include "core/DesignLimits.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QTreeWidget;

class LimitsFromCodesWindow : public QDialog {
  Q_OBJECT

 public:
  explicit LimitsFromCodesWindow(QWidget* parent = nullptr);

  QTreeWidget* Rows;
  QComboBox* Unit;
  QLabel* UnitNote;
  QDialogButtonBox* Buttons;

  // Shows `row` (none: nothing) chosen and the settlements in `unit`.
  void Choose(const DesignLimitRow* row, SettlementUnit unit);
  // The row chosen, null when a group heading or nothing is.
  const DesignLimitRow* Chosen() const;
  SettlementUnit ChosenUnit() const;

 private:
  // The settlement column and the note follow the unit.
  void ShowUnit();
};
