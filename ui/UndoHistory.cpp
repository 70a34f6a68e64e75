#include "ui/UndoHistory.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QUndoCommand>
#include <QUndoStack>
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "core/Scene.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/PictureControl.h"
#include "platform/widgets/StringGrid.h"
#include "ui/MainWindow.h"
#include "ui/SettingsWindow.h"

using undo::EditSource;
using undo::PlanDelta;
using undo::PlanState;

// One step of the history: the deltas of one command, or of the keystrokes of one visit to a
// cell or field, oldest first.
class PlanStep : public QUndoCommand {
 public:
  PlanStep(UndoHistory& history, const QString& name, const EditSource& source, PlanDelta delta)
      : QUndoCommand(name), history_(history), source_(source) {
    deltas_.push_back(std::move(delta));
  }

  int id() const override { return source_.widget != nullptr ? 1 : -1; }

  bool mergeWith(const QUndoCommand* other) override {
    const auto* next = static_cast<const PlanStep*>(other);
    if (!(next->source_ == source_)) return false;
    for (const PlanDelta& delta : next->deltas_) {
      if (!undo::Join(deltas_.back(), delta)) deltas_.push_back(delta);
    }
    // Typing a cell back to its old text leaves nothing to undo.
    setObsolete(std::all_of(deltas_.begin(), deltas_.end(),
                            [](const PlanDelta& delta) { return delta.Empty(); }));
    return true;
  }

  void undo() override { history_.Restore(deltas_, false); }

  void redo() override {
    // The first redo comes from the push, when the command has already done its work.
    if (pushed_) history_.Restore(deltas_, true);
    pushed_ = true;
  }

  std::size_t Bytes() const {
    std::size_t n = sizeof(*this);
    for (const PlanDelta& delta : deltas_) n += delta.Bytes();
    return n;
  }

 private:
  UndoHistory& history_;
  EditSource source_;
  std::vector<PlanDelta> deltas_;
  bool pushed_ = false;
};

namespace {

const char* GestureName(int tool) {
  switch (tool) {
    case 0:
      return "линия";
    case 1:
      return "точка";
    case 2:
      return "перемещение плана";
    case 3:
      return "надпись";
    default:
      return "выбор";
  }
}

void WriteTable(StringGrid* grid, const undo::TableTexts& shown, const undo::TableTexts& target) {
  const int cols = std::min(grid->ColCount(), static_cast<int>(target.columns.size()));
  if (cols == 0) return;
  const int rows = std::max(static_cast<int>(target.columns[0].size()), 1);
  if (grid->RowCount() != rows) grid->setRowCount(rows);
  for (int c = 0; c < cols; ++c) {
    const std::vector<QString>& want = target.columns[static_cast<std::size_t>(c)];
    const std::vector<QString>* had = static_cast<std::size_t>(c) < shown.columns.size()
                                          ? &shown.columns[static_cast<std::size_t>(c)]
                                          : nullptr;
    const int n = std::min(rows, static_cast<int>(want.size()));
    for (int r = 0; r < n; ++r) {
      const QString& text = want[static_cast<std::size_t>(r)];
      // Rows that survived the new row count keep their texts; only what differs is written.
      if (had != nullptr && static_cast<std::size_t>(r) < had->size() &&
          (*had)[static_cast<std::size_t>(r)] == text) {
        continue;
      }
      grid->setCells(c, r, text);
    }
  }
  if (grid->FixedRows() != target.fixed && (target.fixed == 0 || rows > 1)) {
    grid->setFixedRows(target.fixed);
  }
}

}  // namespace

UndoHistory::UndoHistory(MainWindow& form)
    : QObject(&form), form_(form), scene_(form.PlanScene()), stack_(new QUndoStack(this)) {
  setObjectName(QStringLiteral("UndoHistory"));
  stack_->setUndoLimit(kLimit);

  EditMenu = new QMenu(QStringLiteral("Правка"), form.MainMenu1);
  EditMenu->setObjectName(QStringLiteral("EditMenu"));
  const QList<QAction*> top = form.MainMenu1->actions();
  const qsizetype file = top.indexOf(form.File->menuAction());
  form.MainMenu1->insertMenu(file >= 0 && file + 1 < top.size() ? top[file + 1] : nullptr,
                             EditMenu);
  Undo1 = EditMenu->addAction(QStringLiteral("Отменить"));
  Undo1->setObjectName(QStringLiteral("Undo1"));
  Undo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  Redo1 = EditMenu->addAction(QStringLiteral("Повторить"));
  Redo1->setObjectName(QStringLiteral("Redo1"));
  Redo1->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
  // From the settings window as well; an edit box with the focus keeps the keys for its text,
  // and a modal dialog blocks them.
  for (QAction* a : {Undo1, Redo1}) a->setShortcutContext(Qt::ApplicationShortcut);
  connect(Undo1, &QAction::triggered, this, [this] { RunHandler([this] { Undo(); }); });
  connect(Redo1, &QAction::triggered, this, [this] { RunHandler([this] { Redo(); }); });
  connect(stack_, &QUndoStack::indexChanged, this, [this] { UpdateActions(); });
  connect(stack_, &QUndoStack::cleanChanged, this, [this] { UpdateActions(); });
  UpdateActions();

  // A visit to a field or cell lasts until the keyboard focus moves to another control of the
  // two windows; a trip to a message box and back is still the same visit.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == nullptr || now == visited_) return;
    if (now->window() != &form_ && now->window() != settings_.data()) return;
    visited_ = now;
    ++visit_;
  });

  WatchTable(form.StringGrid1);
  WatchTable(form.StringGrid2);
  WatchTable(form.StringGrid3);
  Clear();
}

UndoHistory::~UndoHistory() = default;

void UndoHistory::WatchTable(StringGrid* grid) {
  // Connected after the window's own handlers, so these run when the handlers are done.
  connect(grid, &StringGrid::cellTextEdited, this, [this, grid](int col, int row, const QString&) {
    Record(QStringLiteral("правка ячейки"), {grid, col, row, visit_});
  });
  connect(grid, &StringGrid::cellSelecting, this,
          [this] { Record(QStringLiteral("выбор цвета")); });
}

void UndoHistory::WatchField(QLineEdit* field, const char* name) {
  connect(field, &QLineEdit::textChanged, this, [this, field, name] {
    Record(QString::fromUtf8(name), {field, 0, 0, visit_});
  });
}

void UndoHistory::AttachSettingsWindow(SettingsWindow& settings) {
  settings_ = &settings;
  WatchField(settings.Edit1, "размер курсора");
  WatchField(settings.Edit2, "цвет курсора");
  WatchField(settings.Edit5, "длина единицы");
  WatchField(settings.RateLimitEdit, "предел скорости осадки");
  Clear();
}

std::array<QLineEdit*, undo::kFieldCount> UndoHistory::Fields() const {
  if (settings_ == nullptr) return {form_.Edit3, form_.Edit4, nullptr, nullptr, nullptr};
  return {form_.Edit3, form_.Edit4, settings_->Edit1, settings_->Edit2, settings_->Edit5};
}

std::array<StringGrid*, 3> UndoHistory::Tables() const {
  return {form_.StringGrid1, form_.StringGrid2, form_.StringGrid3};
}

PlanState UndoHistory::Capture() const {
  PlanState s;
  // The current cycle's entries from the figures, so that a step holds them.
  SyncCurrentCycle(scene_);
  s.cycles = scene_.cycles;
  s.lines = scene_.lines;
  s.circles = scene_.circles;
  s.labels = scene_.labels;
  s.settings.cursorSize = scene_.cursorSize;
  s.settings.cursorColor = scene_.cursorColor;
  s.settings.offsetY = scene_.offsetY;
  s.settings.offsetX = scene_.offsetX;
  s.settings.maxSettlement = scene_.maxSettlement;
  s.settings.maxSettlementDiff = scene_.maxSettlementDiff;
  s.settings.unitLength = scene_.unitLength;
  const auto tables = Tables();
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const StringGrid* grid = tables[i];
    undo::TableTexts& t = s.tables[i];
    t.fixed = grid->FixedRows();
    const int rows = grid->RowCount();
    t.columns.resize(static_cast<std::size_t>(grid->ColCount()));
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
      std::vector<QString>& column = t.columns[c];
      column.reserve(static_cast<std::size_t>(rows));
      for (int r = 0; r < rows; ++r) column.push_back(grid->Cells(static_cast<int>(c), r));
    }
  }
  const auto fields = Fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] != nullptr) s.fields[i] = fields[i]->text();
  }
  return s;
}

void UndoHistory::Clear() {
  stack_->clear();
  baseline_ = Capture();
  UpdateActions();
}

void UndoHistory::Record(const QString& name, const EditSource& source) {
  if (depth_ > 0 || restoring_) return;
  PlanState now = Capture();
  PlanDelta delta = undo::Difference(baseline_, now);
  baseline_ = std::move(now);
  if (delta.Empty()) return;
  stack_->push(new PlanStep(*this, name, source, std::move(delta)));
}

void UndoHistory::Rebase() {
  if (depth_ == 0 && !restoring_) Begin();
}

void UndoHistory::Begin() {
  // What changed since the last step without passing any command (nothing in the program
  // does; a caller that writes the scene directly might) belongs to no step.
  baseline_ = Capture();
}

void UndoHistory::EndCellEditing() {
  // An editor left open would write its text back over the restored cell when it closes.
  for (StringGrid* grid : Tables()) {
    if (grid->Editing()) grid->setFocus();
  }
}

void UndoHistory::Undo() {
  if (depth_ > 0 || restoring_ || !stack_->canUndo()) return;
  EndCellEditing();
  stack_->undo();
}

void UndoHistory::Redo() {
  if (depth_ > 0 || restoring_ || !stack_->canRedo()) return;
  EndCellEditing();
  stack_->redo();
}

void UndoHistory::Restore(const std::vector<PlanDelta>& deltas, bool forward) {
  // A step is taken back in the cycle it was made in: that cycle is shown first, as choosing
  // it would.
  const std::int32_t made = forward ? deltas.front().currentBefore : deltas.back().currentAfter;
  if (made >= 0 && made != scene_.cycles.current &&
      made < static_cast<std::int32_t>(scene_.cycles.list.size())) {
    restoring_ = true;
    form_.ShowCycle(made);
    restoring_ = false;
  }
  const PlanState shown = Capture();
  PlanState target = shown;
  if (forward) {
    for (const PlanDelta& d : deltas) undo::Apply(d, target, true);
  } else {
    for (auto d = deltas.rbegin(); d != deltas.rend(); ++d) undo::Apply(*d, target, false);
  }
  restoring_ = true;
  Show(target, shown);
  restoring_ = false;
  baseline_ = std::move(target);
}

void UndoHistory::Show(const PlanState& target, const PlanState& shown) {
  scene_.cycles = target.cycles;
  scene_.lines = target.lines;
  scene_.circles = target.circles;
  scene_.labels = target.labels;
  const undo::Settings& s = target.settings;
  scene_.cursorSize = s.cursorSize;
  scene_.cursorColor = s.cursorColor;
  scene_.offsetY = s.offsetY;
  scene_.offsetX = s.offsetX;
  scene_.maxSettlement = s.maxSettlement;
  scene_.maxSettlementDiff = s.maxSettlementDiff;
  scene_.unitLength = s.unitLength;
  const auto tables = Tables();
  for (std::size_t i = 0; i < tables.size(); ++i) {
    WriteTable(tables[i], shown.tables[i], target.tables[i]);
  }
  // The texts go back without their change handlers: the values they would set are restored
  // above.
  const auto fields = Fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == nullptr || fields[i]->text() == target.fields[i]) continue;
    const QSignalBlocker quiet(fields[i]);
    fields[i]->setText(target.fields[i]);
  }
  form_.Redraw();
}

void UndoHistory::UpdateActions() {
  const bool canUndo = stack_->canUndo();
  const bool canRedo = stack_->canRedo();
  Undo1->setEnabled(canUndo);
  Redo1->setEnabled(canRedo);
  Undo1->setText(canUndo ? QStringLiteral("Отменить: ") + stack_->undoText()
                         : QStringLiteral("Отменить"));
  Redo1->setText(canRedo ? QStringLiteral("Повторить: ") + stack_->redoText()
                         : QStringLiteral("Повторить"));
}

std::size_t UndoHistory::Bytes() const {
  std::size_t n = 0;
  for (int i = 0; i < stack_->count(); ++i) {
    n += static_cast<const PlanStep*>(stack_->command(i))->Bytes();
  }
  return n;
}

UndoHistory::Command::Command(UndoHistory* history, const UndoStep& step) : history_(history) {
  if (history_ == nullptr) return;
  switch (step.kind) {
    case UndoStep::Kind::None:
      history_ = nullptr;
      return;
    case UndoStep::Kind::OpensProject:
      opensProject_ = true;
      pictureKey_ = history->scene_.picture->generation();
      break;
    case UndoStep::Kind::Gesture:
      name_ = QString::fromUtf8(GestureName(history->scene_.actionType));
      break;
    case UndoStep::Kind::Named:
      name_ = QString::fromUtf8(step.name);
      if (step.typedInto != nullptr) source_ = {step.typedInto, 0, 0, history->visit_};
      break;
  }
  // A box has its new text already when its handler is called: the box's text since the last
  // step belongs to this one.
  Enter(source_.widget == nullptr);
}

void UndoHistory::Command::Enter(bool startsHere) {
  if (history_->depth_++ == 0 && startsHere && !history_->restoring_) history_->Begin();
}

UndoHistory::Command::~Command() {
  if (history_ == nullptr) return;
  if (--history_->depth_ > 0) return;
  if (opensProject_) {
    // A project read replaces the plan: there is nothing to go back to. A cancelled dialog
    // reads nothing and keeps the history.
    const bool read = history_->scene_.picture->generation() != pictureKey_ ||
                      !undo::Difference(history_->baseline_, history_->Capture()).Empty();
    if (read) history_->Clear();
    return;
  }
  history_->Record(name_, source_);
}
