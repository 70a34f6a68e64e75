// The main window's measurement cycles: the "Циклы" menu, the current cycle in the status bar,
// and the line ends that take their points' settlements.

#include <QAction>
#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStringList>
#include <QVBoxLayout>
#include <optional>

#include "core/CycleImport.h"
#include "core/Cycles.h"
#include "core/FileBytes.h"
#include "core/NumberText.h"
#include "core/TableAccess.h"
#include "core/TableColumns.h"
#include "core/TableRules.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/FileDialog.h"
#include "platform/widgets/StringGrid.h"
#include "ui/CycleHistoryWindow.h"
#include "ui/MainWindow.h"
#include "ui/Program.h"
#include "ui/SettingsWindow.h"

namespace {

// Creates, switches, deletes and imports the plan's measurement cycles, and keeps the tables, the
// status bar and the history window in step with them. Each command asks its questions first and
// changes scene_ only after the last one is accepted, so a cancelled dialog leaves the plan as it
// was. The circles and lines of scene_ hold the values on show; after a change ShowCycleValues
// rebuilds both tables from them, checks the limits and redraws. CreateCycleCommands has to run
// before ShowCycleStatus, which uses the label and the actions made there. Cycle indexes count
// from 0 in the code and from 1 in what the user reads.
QString DateText(std::int32_t day) { return QString::fromStdString(DayText(day)); }

// "2. 2026-03-01 — весна"
QString CycleText(const Cycles& cycles, int index) {
  // The index is not checked here: callers pass one below list.size(), or current after Any() has
  // held.
  const CycleInfo& info = cycles.list[static_cast<std::size_t>(index)];
  QString text = QStringLiteral("%1. %2").arg(index + 1).arg(DateText(info.day));
  if (!info.note.empty()) text += QStringLiteral(" — ") + QString::fromStdString(info.note);
  return text;
}

std::string NoteOf(const QLineEdit* edit) {
  // The limit counts UTF-8 bytes, not letters. A Cyrillic letter takes two bytes, so such a note
  // reaches the limit at half as many letters as a Latin one.
  std::string note = edit->text().trimmed().toStdString();
  // Cut at a character boundary.
  while (note.size() > kMaxCycleNoteBytes) {
    QString text = QString::fromStdString(note);
    text.chop(1);
    note = text.toStdString();
  }
  return note;
}

// The date (today proposed) and note of a new cycle; in a project whose values were typed
// before there were cycles, also the date of those values, which become the first cycle.
struct NewCycleAnswer {
  CycleInfo cycle;
  // Filled even when the question was not asked; it is then today's date from the hidden field.
  CycleInfo existing;
};

// Runs the dialog modally and only collects the answer; the caller applies it. Gives nullopt
// unless the dialog was accepted.
std::optional<NewCycleAnswer> AskNewCycle(QWidget* parent, bool askExisting,
                                          const QString& proposedNote = {}) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("NewCycleDialog"));
  dialog.setWindowTitle(QStringLiteral("Новый цикл"));
  auto* form = new QFormLayout(&dialog);
  // Made even when it is not asked for, because the answer below reads its date in both cases.
  auto* existing = new QDateEdit(QDate::currentDate(), &dialog);
  existing->setObjectName(QStringLiteral("ExistingDate"));
  existing->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  existing->setCalendarPopup(true);
  if (askExisting) {
    form->addRow(new QLabel(QStringLiteral("Значения, введённые до циклов, станут первым циклом."),
                            &dialog));
    form->addRow(QStringLiteral("Дата этих значений:"), existing);
  } else {
    existing->hide();
  }
  auto* date = new QDateEdit(QDate::currentDate(), &dialog);
  date->setObjectName(QStringLiteral("CycleDate"));
  date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  date->setCalendarPopup(true);
  form->addRow(QStringLiteral("Дата нового цикла:"), date);
  auto* note = new QLineEdit(&dialog);
  note->setObjectName(QStringLiteral("CycleNote"));
  note->setText(proposedNote);
  form->addRow(QStringLiteral("Примечание:"), note);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  NewCycleAnswer answer;
  // Days are stored as Julian day numbers, so consecutive dates differ by 1: 2026-03-01 is 2461101
  // and the day after it 2461102.
  answer.cycle = {static_cast<std::int32_t>(date->date().toJulianDay()), NoteOf(note)};
  answer.existing = {static_cast<std::int32_t>(existing->date().toJulianDay()), {}};
  return answer;
}

// Values typed in a project that has no cycles yet: a new cycle makes them the first one.
bool TypedBeforeCycles(const Scene& scene) {
  // Once there is a cycle, the values in the figures belong to it, and there is nothing left to
  // date.
  if (scene.cycles.Any()) return false;
  for (const TCircle& c : scene.circles) {
    if (c.value != kNotSet) return true;
  }
  for (const TLine& l : scene.lines) {
    // One settlement at either end is enough; a line may have the other end still empty.
    if (l.settlement1 != kNotSet || l.settlement2 != kNotSet) return true;
  }
  return false;
}

}  // namespace

void MainWindow::CreateCycleCommands() {
  Cycles1 = new QMenu(QStringLiteral("Циклы"), MainMenu1);
  Cycles1->setObjectName(QStringLiteral("Cycles1"));
  MainMenu1->insertMenu(Settings1, Cycles1);
  const auto action = [this](const char* name, const QString& caption) {
    QAction* a = Cycles1->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  NewCycle1 = action("NewCycle1", QStringLiteral("Новый цикл…"));
  ChooseCycle1 = action("ChooseCycle1", QStringLiteral("Цикл…"));
  DeleteCycle1 = action("DeleteCycle1", QStringLiteral("Удалить цикл"));
  Cycles1->addSeparator();
  History1 = action("History1", QStringLiteral("История…"));
  ImportCycle1 = action("ImportCycle1", QStringLiteral("Импорт цикла из CSV…"));
  Bind(NewCycle1, &QAction::triggered, &MainWindow::NewCycle1Click, UndoStep::Step("новый цикл"));
  // Choosing the current cycle changes what is shown, not the plan.
  Bind(ChooseCycle1, &QAction::triggered, &MainWindow::ChooseCycle1Click, UndoStep::Outside());
  Bind(DeleteCycle1, &QAction::triggered, &MainWindow::DeleteCycle1Click,
       UndoStep::Step("удаление цикла"));
  // Opening the history only shows values, so it is no undo step either.
  Bind(History1, &QAction::triggered, &MainWindow::History1Click, UndoStep::Outside());
  Bind(ImportCycle1, &QAction::triggered, &MainWindow::ImportCycle1Click,
       UndoStep::Step("импорт цикла"));

  ImportDialog = new FileDialog(FileDialog::Purpose::Open, this);
  ImportDialog->setObjectName(QStringLiteral("ImportDialog"));
  ImportDialog->SetFilters(
      {{QStringLiteral("Текст с разделителями (*.csv;*.txt)"), QStringLiteral("*.csv;*.txt")},
       {QStringLiteral("Все файлы (*)"), QStringLiteral("*")}});

  CycleLabel = new QLabel(StatusBar1);
  CycleLabel->setObjectName(QStringLiteral("CycleLabel"));
  StatusBar1->addWidget(CycleLabel);
}

void MainWindow::ShowCycleStatus() {
  // The list is indexed by current only when Any() holds; without cycles the label is emptied.
  const Cycles& c = scene_.cycles;
  const QString text = c.Any() ? QStringLiteral("Цикл %1 из %2 от %3")
                                     .arg(c.current + 1)
                                     .arg(c.list.size())
                                     .arg(DateText(c.list[static_cast<std::size_t>(c.current)].day))
                               : QString();
  if (CycleLabel->text() != text) CycleLabel->setText(text);
  // The rate limit's field, after an undo or an open, as the cycles hold it; its own typing
  // is left alone while it stands for the same value.
  if (program_.settingsWindow != nullptr) {
    QLineEdit* field = program_.settingsWindow->RateLimitEdit;
    // Written as a negation so that zero, a negative number and NaN all count as no limit.
    const bool none = !(c.rateLimit > 0.0);
    const std::optional<double> shown = QTextToReal(field->text().trimmed());
    // Compared as numbers, not as text. With a limit of 2 a field reading "2.0" is left alone, so
    // the user's typing is not rewritten under the cursor. With no limit, an empty field or a zero
    // agrees, while text that gives no number is cleared.
    const bool agrees = none ? field->text().trimmed().isEmpty() || (shown && !(*shown > 0.0))
                             : shown && *shown == c.rateLimit;
    if (!agrees) {
      // Without the blocker setText would send textChanged, as if the user had typed the limit.
      const QSignalBlocker quiet(field);
      field->setText(none ? QString() : RealToQText(c.rateLimit));
    }
  }
  // These three need an existing cycle. New and import stay enabled, since either can make the
  // first one.
  ChooseCycle1->setEnabled(c.Any());
  DeleteCycle1->setEnabled(c.Any());
  History1->setEnabled(c.Any());
}

void MainWindow::ShowCycleValues() {
  ClearTable(StringGrid1);
  // Rows are added in the order of the scene; TakePointSettlements counts on this when it finds
  // the row of a line by its index.
  for (const TCircle& circle : scene_.circles) AddCircleRow(StringGrid1, circle);
  ClearTable(StringGrid2);
  for (const TLine& line : scene_.lines) AddLineRow(StringGrid2, line);
  // The passes of both limit boxes evaluate the rows; one redraw shows them.
  GridTable<StringGrid> circles(*StringGrid1);
  CircleLimitPass(scene_, circles, Edit3->text());
  GridTable<StringGrid> lines(*StringGrid2);
  LineLimitPass(scene_, lines, Edit4->text());
  Redraw();
  // A hidden window is skipped, because History1Click refreshes it before it is shown again.
  if (HistoryWindow != nullptr && HistoryWindow->isVisible()) HistoryWindow->Refresh();
}

void MainWindow::ShowCycle(int index) {
  // Has to come first: the tables are filled from the scene's figures, which must hold the chosen
  // cycle's values by then.
  SelectCycle(scene_, index);
  ShowCycleValues();
}

void MainWindow::TakePointSettlements() {
  // On false the cells stay as they are and the line check is not run again.
  if (!ApplyPointSettlements(scene_)) return;
  // The cells of the ends on points show their points' values, also while the other end has
  // none yet.
  for (std::size_t i = 0; i < scene_.lines.size(); ++i) {
    const TLine& line = scene_.lines[i];
    for (int end = 0; end < 2; ++end) {
      // An end with no point under it keeps its cell untouched, so settlements typed by hand
      // survive.
      if (!PointUnderLineEnd(scene_, line, end)) continue;
      const double v = end == 0 ? line.settlement1 : line.settlement2;
      const int col = end == 0 ? LineCol::kSettlement1 : LineCol::kSettlement2;
      const QString text = v == kNotSet ? QString() : RealToQText(v);
      // The line at index 0 stands in row 1 of the grid.
      const int row = static_cast<int>(i) + 1;
      if (StringGrid2->Cells(col, row) != text) StringGrid2->setCells(col, row, text);
    }
  }
  // Run once after all the cells are written, so that the line limits are judged by the new
  // settlements.
  Edit4Change();
}

void MainWindow::NewCycle1Click() {
  const std::optional<NewCycleAnswer> answer = AskNewCycle(this, TypedBeforeCycles(scene_));
  if (!answer) return;
  AddCycle(scene_, answer->cycle, answer->existing);
  ShowCycleValues();
}

void MainWindow::ChooseCycle1Click() {
  const Cycles& c = scene_.cycles;
  if (!c.Any()) return;
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("ChooseCycleDialog"));
  dialog.setWindowTitle(QStringLiteral("Цикл"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("CycleList"));
  for (int i = 0; i < static_cast<int>(c.list.size()); ++i) list->addItem(CycleText(c, i));
  // Items are added in list order, so a row number here is also the cycle's index.
  list->setCurrentRow(c.current);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  // currentRow() is -1 when nothing is selected.
  if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0) return;
  // Choosing the cycle already on show must not reach the Rebase below.
  if (list->currentRow() == scene_.cycles.current) return;
  ShowCycle(list->currentRow());
  // The steps before stay where they were; the next one starts from what is shown now.
  History().Rebase();
}

void MainWindow::DeleteCycle1Click() {
  const Cycles& c = scene_.cycles;
  if (!c.Any()) return;
  QMessageBox box(
      QMessageBox::Question, QCoreApplication::applicationName(),
      QStringLiteral("Удалить цикл %1 со всеми его значениями?").arg(CycleText(c, c.current)),
      QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName(QStringLiteral("DeleteCycleBox"));
  // Enter and Escape both keep the cycle; deleting it takes a deliberate Yes.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return;
  DeleteCycle(scene_, scene_.cycles.current);
  ShowCycleValues();
}

void MainWindow::ImportCycle1Click() {
  const std::optional<QString> path = ImportDialog->Execute();
  if (!path) return;
  QByteArray bytes;
  QString error;
  if (!ReadWholeFile(*path, bytes, error)) {
    ShowException(QStringLiteral("Файл %1 не прочитан: %2").arg(*path, error));
    return;
  }
  // Parsed against the number of circles, as values[i] is later given to circle i.
  const CycleImport read = ParseCycleCsv(bytes.toStdString(), scene_.circles.size());
  const QString problems =
      QStringList(read.problems.begin(), read.problems.end()).join(QLatin1Char('\n'));
  // Checked before the dialog and AddCycle, so a file with no usable settlement never leaves an
  // empty cycle behind.
  if (read.taken == 0) {
    ShowException(
        QStringLiteral("В файле %1 нет ни одной осадки точки плана; цикл не создан.").arg(*path) +
        (problems.isEmpty() ? QString() : QStringLiteral("\n\n") + problems));
    return;
  }
  // The file's name is proposed as the note without its last extension only: "spring.2026.csv"
  // gives "spring.2026".
  const std::optional<NewCycleAnswer> answer =
      AskNewCycle(this, TypedBeforeCycles(scene_), QFileInfo(*path).completeBaseName());
  if (!answer) return;
  // The new cycle is added before the values are written; the other way round they would overwrite
  // the figures' values while those still belong to the earlier cycle.
  AddCycle(scene_, answer->cycle, answer->existing);
  for (std::size_t i = 0; i < scene_.circles.size(); ++i) scene_.circles[i].value = read.values[i];
  // Line ends on points take the new values before the tables are built. TakePointSettlements is
  // not needed, as ShowCycleValues rewrites every row anyway.
  ApplyPointSettlements(scene_);
  ShowCycleValues();
  // Told after the import is done: the settlements that were taken stay, and the box only lists
  // the rows left out.
  if (!problems.isEmpty()) {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    QStringLiteral("Из файла %1 взяты осадки %2 точек. Не взяты строки:\n\n%3")
                        .arg(*path)
                        .arg(read.taken)
                        .arg(problems),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("ImportProblemsBox"));
    box.exec();
  }
}

void MainWindow::History1Click() {
  if (HistoryWindow == nullptr) {
    HistoryWindow = new CycleHistoryWindow(scene_, this);
  } else {
    HistoryWindow->Refresh();
  }
  // A chart of nothing says nothing: the window opens on the point the points' table is at.
  if (!HistoryWindow->AnyPointSelected()) HistoryWindow->SelectPoint(StringGrid1->Row() - 1);
  HistoryWindow->show();
  HistoryWindow->raise();
}

void MainWindow::SetRateLimit(double limit) {
  // Stored as given; ShowCycleStatus reads zero or less as no limit.
  scene_.cycles.rateLimit = limit;
  if (HistoryWindow != nullptr && HistoryWindow->isVisible()) HistoryWindow->Refresh();
}
