// The limits from the design codes: the chooser of the File menu, and what the report says of
// the chosen row.

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <utility>

#include "core/DesignLimits.h"
#include "ui/LimitsFromCodesWindow.h"
#include "ui/MainWindow.h"
#include "ui/ProgramSettings.h"

namespace {

// Fills the two limit boxes from a design-code row the user picks, and can later name that row as
// the source of the limits. The row's key and the unit are kept in the program's settings, not in
// the scene: DesignLimits1Click writes them, and Remembered reads them back for the next choice
// and for LimitsSource.
const QString kRowKey = QStringLiteral("limits/row");
const QString kUnitKey = QStringLiteral("limits/unit");

struct RememberedLimits {
  // Null while no known row is remembered; LimitsSource has to check it.
  const DesignLimitRow* row = nullptr;
  SettlementUnit unit = SettlementUnit::Millimetre;
};

RememberedLimits Remembered() {
  const auto settings = ProgramSettings();
  RememberedLimits r;
  r.row = FindDesignLimitRow(settings->value(kRowKey).toString().toStdString());
  // Only "cm" selects centimetres; a missing or different value leaves millimetres.
  if (settings->value(kUnitKey).toString() == QLatin1String("cm")) {
    r.unit = SettlementUnit::Centimetre;
  }
  return r;
}

}  // namespace

void MainWindow::CreateLimitsCommands() {
  DesignLimits1 = new QAction(QStringLiteral("Предельные значения по нормам…"), File);
  DesignLimits1->setObjectName(QStringLiteral("DesignLimits1"));
  // Beside the other command that sets what the checks measure against.
  File->insertAction(FirstLineLengh1, DesignLimits1);
  // Both boxes change in one step, as if typed.
  Bind(DesignLimits1, &QAction::triggered, &MainWindow::DesignLimits1Click,
       UndoStep::Step("предельные значения по нормам"));
}

void MainWindow::DesignLimits1Click() {
  LimitsFromCodesWindow window(this);
  const RememberedLimits remembered = Remembered();
  window.Choose(remembered.row, remembered.unit);
  // Accepting without a row chosen changes neither the settings nor the boxes.
  if (window.exec() != QDialog::Accepted || window.Chosen() == nullptr) return;
  const DesignLimitRow& row = *window.Chosen();
  const SettlementUnit unit = window.ChosenUnit();
  const auto settings = ProgramSettings();
  settings->setValue(kRowKey, QString::fromUtf8(row.key));
  settings->setValue(
      kUnitKey, unit == SettlementUnit::Centimetre ? QStringLiteral("cm") : QStringLiteral("mm"));
  const DesignLimitTexts texts = LimitTextsOf(row, unit);
  Edit3->setText(texts.maxSettlement);
  Edit4->setText(texts.maxSettlementDiff);
}

QString MainWindow::LimitsSource() const {
  const RememberedLimits remembered = Remembered();
  // The remembered row may be from another plan, or the limits may have been retyped since, so it
  // is named only while both limits still match it.
  if (remembered.row == nullptr ||
      !LimitsAreThoseOf(*remembered.row, remembered.unit, scene_.maxSettlement,
                        scene_.maxSettlementDiff)) {
    return {};
  }
  return QStringLiteral("Предельные значения: %1 (%2; осадки в %3)")
      .arg(QString::fromUtf8(remembered.row->structure), QString::fromUtf8(remembered.row->source),
           SettlementUnitName(remembered.unit));
}
