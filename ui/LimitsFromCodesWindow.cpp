/*
 * Offers the rows of DesignLimitRows as a tree under headings and lets the user pick one row and a
 * settlement unit. Each row's item carries its index in that table, which Chosen turns back into a
 * pointer and Choose uses to find an item. Changing the unit runs ShowUnit, which rewrites the
 * settlement column and the note. The dialog only reports the choice through Chosen and
 * ChosenUnit; it applies no limits itself.
 */
#include "ui/LimitsFromCodesWindow.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/NumberText.h"

namespace {

// The row's index in DesignLimitRows, kept on its item; group headings have none.
constexpr int kRowRole = Qt::UserRole;

}  // namespace

// Builds the tree and the controls, connects them, and ends with Choose, which fills the
// settlement column and disables Ok until a row is picked.
LimitsFromCodesWindow::LimitsFromCodesWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("LimitsFromCodesWindow"));
  setWindowTitle(QStringLiteral("Предельные значения по нормам"));

  Rows = new QTreeWidget(this);
  Rows->setObjectName(QStringLiteral("Rows"));
  Rows->setColumnCount(3);
  Rows->setHeaderLabels(
      {QStringLiteral("Сооружение"), QStringLiteral("(Δs/L)u"), QStringLiteral("s_u")});
  Rows->setRootIsDecorated(false);
  // Rows that differ only in their condition category differ at the end of their text.
  Rows->setTextElideMode(Qt::ElideMiddle);
  Rows->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  Rows->header()->setStretchLastSection(false);
  QTreeWidgetItem* group = nullptr;
  const auto rows = DesignLimitRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const DesignLimitRow& row = rows[i];
    // A new heading starts whenever the source differs from that of the row before, so rows of one
    // source must be adjacent: sources A, A, B give two headings, but A, B, A would give three.
    if (group == nullptr || group->text(0) != QString::fromUtf8(row.source)) {
      group = new QTreeWidgetItem(Rows, {QString::fromUtf8(row.source)});
      group->setFirstColumnSpanned(true);
      // Enabled but not selectable. A heading can still become the current item, which is why
      // Chosen tests for the index.
      group->setFlags(Qt::ItemIsEnabled);
      QFont bold = group->font(0);
      bold.setBold(true);
      group->setFont(0, bold);
    }
    // The third text stays empty until ShowUnit fills it for the chosen unit.
    auto* item = new QTreeWidgetItem(
        group, {QString::fromUtf8(row.structure), RealToQText(row.relativeDifference), QString()});
    item->setData(0, kRowRole, static_cast<int>(i));
    item->setToolTip(0, QString::fromUtf8(row.structure));
  }
  Rows->expandAll();

  Unit = new QComboBox(this);
  Unit->setObjectName(QStringLiteral("Unit"));
  // The order matters: Choose and ChosenUnit take index 0 as millimetres and 1 as centimetres.
  Unit->addItem(SettlementUnitName(SettlementUnit::Millimetre));
  Unit->addItem(SettlementUnitName(SettlementUnit::Centimetre));
  UnitNote = new QLabel(this);
  UnitNote->setObjectName(QStringLiteral("UnitNote"));
  UnitNote->setWordWrap(true);

  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->setObjectName(QStringLiteral("Buttons"));
  Buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Ок"));
  Buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));

  auto* unitLine = new QHBoxLayout;
  unitLine->addWidget(new QLabel(QStringLiteral("Осадки в таблицах, в"), this));
  unitLine->addWidget(Unit);
  unitLine->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Rows, 1);
  layout->addLayout(unitLine);
  layout->addWidget(UnitNote);
  layout->addWidget(Buttons);
  resize(900, 600);

  // Connected after the units are added, since adding the first one already changes the current
  // index.
  connect(Unit, &QComboBox::currentIndexChanged, this, [this] { ShowUnit(); });
  connect(Rows, &QTreeWidget::currentItemChanged, this,
          [this] { Buttons->button(QDialogButtonBox::Ok)->setEnabled(Chosen() != nullptr); });
  // A double click on a heading has no row to accept, so the dialog stays open.
  connect(Rows, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (Chosen() != nullptr) accept();
  });
  connect(Buttons, &QDialogButtonBox::accepted, this, [this] {
    if (Chosen() != nullptr) accept();
  });
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Choose(nullptr, SettlementUnit::Millimetre);
}

// The row is matched by address, so it must point into the table of DesignLimitRows; an equal copy
// would not be found. Null or an unknown row leaves nothing chosen and Ok disabled.
void LimitsFromCodesWindow::Choose(const DesignLimitRow* row, SettlementUnit unit) {
  Unit->setCurrentIndex(unit == SettlementUnit::Millimetre ? 0 : 1);
  // Called directly because setCurrentIndex emits nothing when the index stays the same, as in the
  // constructor, where millimetres are already current.
  ShowUnit();
  // Clears the earlier choice, which would otherwise survive when no item matches.
  Rows->setCurrentItem(nullptr);
  for (int g = 0; g < Rows->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = Rows->topLevelItem(g);
    for (int c = 0; c < group->childCount(); ++c) {
      QTreeWidgetItem* item = group->child(c);
      if (row != nullptr && &DesignLimitRows()[item->data(0, kRowRole).toUInt()] == row) {
        Rows->setCurrentItem(item);
        Rows->scrollToItem(item);
      }
    }
  }
  // Set here as well, because currentItemChanged is not emitted when there was no current item and
  // still is none.
  Buttons->button(QDialogButtonBox::Ok)->setEnabled(Chosen() != nullptr);
}

// A heading carries no index, so its data is invalid and it counts as no choice, just like an
// empty selection.
const DesignLimitRow* LimitsFromCodesWindow::Chosen() const {
  const QTreeWidgetItem* item = Rows->currentItem();
  if (item == nullptr || !item->data(0, kRowRole).isValid()) return nullptr;
  return &DesignLimitRows()[item->data(0, kRowRole).toUInt()];
}

SettlementUnit LimitsFromCodesWindow::ChosenUnit() const {
  return Unit->currentIndex() == 1 ? SettlementUnit::Centimetre : SettlementUnit::Millimetre;
}

// Recomputes each settlement from the table for the unit, never from the text shown, so switching
// back and forth adds no rounding. The relative difference has no unit and its column is left
// alone.
void LimitsFromCodesWindow::ShowUnit() {
  const SettlementUnit unit = ChosenUnit();
  const QString name = SettlementUnitName(unit);
  Rows->headerItem()->setText(2, QStringLiteral("s_u, ") + name);
  const auto rows = DesignLimitRows();
  for (int g = 0; g < Rows->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = Rows->topLevelItem(g);
    for (int c = 0; c < group->childCount(); ++c) {
      QTreeWidgetItem* item = group->child(c);
      item->setText(2, RealToQText(SettlementLimit(rows[item->data(0, kRowRole).toUInt()], unit)));
    }
  }
  // The single arg call fills both places marked %1 with the unit's name.
  UnitNote->setText(
      QStringLiteral("Предельная осадка переведена в %1, единицу осадок в таблицах. Относительная "
                     "разность осадок — безразмерная величина и верна, если длина одной единицы "
                     "(Settings) задана в тех же единицах, что и осадки (%1).")
          .arg(name));
}
