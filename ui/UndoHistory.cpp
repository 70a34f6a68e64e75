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
#include "ui/Unit1.h"
#include "ui/Unit4.h"

namespace undo {
namespace {

// Figures compare by their bytes, as the project file stores them: -0.0 and 0.0 differ, and a
// NaN equals itself.
bool Same(const TLine& a, const TLine& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool Same(const TCircle& a, const TCircle& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool Same(const TOurLabel& a, const TOurLabel& b) {
  return a.x == b.x && a.y == b.y && a.size == b.size && a.color == b.color && a.text == b.text;
}
bool Same(const QString& a, const QString& b) { return a == b; }

bool Bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool Same(const Settings& a, const Settings& b) {
  return a.cursorSize == b.cursorSize && a.cursorColor == b.cursorColor && a.offsetY == b.offsetY &&
         a.offsetX == b.offsetX && Bits(a.maxSettlement, b.maxSettlement) &&
         Bits(a.maxSettlementDiff, b.maxSettlementDiff) && Bits(a.unitLength, b.unitLength);
}

// The common beginning and end of the splice's two sides, taken off it.
template <class T>
void Trim(Splice<T>& s) {
  const std::size_t na = s.before.size();
  const std::size_t nb = s.after.size();
  std::size_t p = 0;
  while (p < na && p < nb && Same(s.before[p], s.after[p])) ++p;
  std::size_t e = 0;
  while (e < na - p && e < nb - p && Same(s.before[na - 1 - e], s.after[nb - 1 - e])) ++e;
  if (p == 0 && e == 0) return;
  for (std::vector<T>* v : {&s.before, &s.after}) {
    v->erase(v->end() - static_cast<std::ptrdiff_t>(e), v->end());
    v->erase(v->begin(), v->begin() + static_cast<std::ptrdiff_t>(p));
  }
  s.at += p;
}

template <class T>
Splice<T> Diff(const std::vector<T>& from, const std::vector<T>& to) {
  const std::size_t na = from.size();
  const std::size_t nb = to.size();
  std::size_t p = 0;
  while (p < na && p < nb && Same(from[p], to[p])) ++p;
  std::size_t e = 0;
  while (e < na - p && e < nb - p && Same(from[na - 1 - e], to[nb - 1 - e])) ++e;
  Splice<T> s;
  s.at = p;
  s.before.assign(from.begin() + static_cast<std::ptrdiff_t>(p),
                  from.end() - static_cast<std::ptrdiff_t>(e));
  s.after.assign(to.begin() + static_cast<std::ptrdiff_t>(p),
                 to.end() - static_cast<std::ptrdiff_t>(e));
  return s;
}

// Replaces the splice's one side in `v` by its other side. A list that does not hold the side
// where the splice says (only a plan changed behind the history's back) takes what fits.
template <class T>
void Put(std::vector<T>& v, const Splice<T>& s, bool forward) {
  const std::vector<T>& out = forward ? s.before : s.after;
  const std::vector<T>& in = forward ? s.after : s.before;
  const std::size_t at = std::min(s.at, v.size());
  const std::size_t end = std::min(at + out.size(), v.size());
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(at),
          v.begin() + static_cast<std::ptrdiff_t>(end));
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), in.begin(), in.end());
}

template <class T>
bool JoinSplice(Splice<T>& first, const Splice<T>& second) {
  if (second.Empty()) return true;
  if (first.Empty()) {
    first = second;
    return true;
  }
  if (first.at != second.at || first.after.size() != second.before.size()) return false;
  first.after = second.after;
  Trim(first);
  return true;
}

std::size_t TextBytes(const QString& s) {
  return s.isEmpty() ? 0 : sizeof(char16_t) * static_cast<std::size_t>(s.capacity()) + 16;
}

template <class T>
std::size_t VectorBytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

std::size_t SpliceBytes(const Splice<TOurLabel>& s) {
  std::size_t n = VectorBytes(s.before) + VectorBytes(s.after);
  for (const auto* side : {&s.before, &s.after}) {
    for (const TOurLabel& b : *side) {
      if (b.text.capacity() > 15) n += b.text.capacity() + 1;
    }
  }
  return n;
}

std::size_t SpliceBytes(const Splice<QString>& s) {
  std::size_t n = VectorBytes(s.before) + VectorBytes(s.after);
  for (const auto* side : {&s.before, &s.after}) {
    for (const QString& t : *side) n += TextBytes(t);
  }
  return n;
}

}  // namespace

bool PlanDelta::Empty() const {
  if (!lines.Empty() || !circles.Empty() || !labels.Empty()) return false;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    if (fixedBefore[i] != fixedAfter[i]) return false;
    for (const Splice<QString>& column : tables[i]) {
      if (!column.Empty()) return false;
    }
  }
  return Same(settingsBefore, settingsAfter) && fieldsBefore == fieldsAfter;
}

std::size_t PlanDelta::Bytes() const {
  std::size_t n = sizeof(PlanDelta) + VectorBytes(lines.before) + VectorBytes(lines.after) +
                  VectorBytes(circles.before) + VectorBytes(circles.after) + SpliceBytes(labels);
  for (const auto& table : tables) {
    n += VectorBytes(table);
    for (const Splice<QString>& column : table) n += SpliceBytes(column);
  }
  for (const QString& f : fieldsBefore) n += TextBytes(f);
  for (const QString& f : fieldsAfter) n += TextBytes(f);
  return n;
}

PlanDelta Difference(const PlanState& from, const PlanState& to) {
  PlanDelta d;
  d.lines = Diff(from.lines, to.lines);
  d.circles = Diff(from.circles, to.circles);
  d.labels = Diff(from.labels, to.labels);
  for (std::size_t i = 0; i < d.tables.size(); ++i) {
    const auto& a = from.tables[i].columns;
    const auto& b = to.tables[i].columns;
    // A table's columns never change in number; a column missing on one side is empty there.
    const std::size_t n = std::max(a.size(), b.size());
    d.tables[i].resize(n);
    for (std::size_t c = 0; c < n; ++c) {
      d.tables[i][c] = Diff(c < a.size() ? a[c] : std::vector<QString>(),
                            c < b.size() ? b[c] : std::vector<QString>());
    }
    d.fixedBefore[i] = from.tables[i].fixed;
    d.fixedAfter[i] = to.tables[i].fixed;
  }
  d.settingsBefore = from.settings;
  d.settingsAfter = to.settings;
  d.fieldsBefore = from.fields;
  d.fieldsAfter = to.fields;
  return d;
}

void Apply(const PlanDelta& delta, PlanState& state, bool forward) {
  Put(state.lines, delta.lines, forward);
  Put(state.circles, delta.circles, forward);
  Put(state.labels, delta.labels, forward);
  for (std::size_t i = 0; i < delta.tables.size(); ++i) {
    auto& columns = state.tables[i].columns;
    columns.resize(std::max(columns.size(), delta.tables[i].size()));
    for (std::size_t c = 0; c < delta.tables[i].size(); ++c) {
      Put(columns[c], delta.tables[i][c], forward);
    }
    state.tables[i].fixed = forward ? delta.fixedAfter[i] : delta.fixedBefore[i];
  }
  state.settings = forward ? delta.settingsAfter : delta.settingsBefore;
  state.fields = forward ? delta.fieldsAfter : delta.fieldsBefore;
}

bool Join(PlanDelta& first, const PlanDelta& second) {
  PlanDelta joined = first;
  bool ok = JoinSplice(joined.lines, second.lines) && JoinSplice(joined.circles, second.circles) &&
            JoinSplice(joined.labels, second.labels);
  for (std::size_t i = 0; ok && i < joined.tables.size(); ++i) {
    auto& columns = joined.tables[i];
    columns.resize(std::max(columns.size(), second.tables[i].size()));
    for (std::size_t c = 0; ok && c < second.tables[i].size(); ++c) {
      ok = JoinSplice(columns[c], second.tables[i][c]);
    }
  }
  if (!ok) return false;
  joined.fixedAfter = second.fixedAfter;
  joined.settingsAfter = second.settingsAfter;
  joined.fieldsAfter = second.fieldsAfter;
  first = std::move(joined);
  return true;
}

}  // namespace undo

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

const char* CommandName(void (TForm1::*handler)()) {
  struct Named {
    void (TForm1::*handler)();
    const char* name;
  };
  static const Named names[] = {
      {&TForm1::N1Click, "удаление строк"},
      {&TForm1::N2Click, "удаление строк"},
      {&TForm1::N3Click, "удаление строк"},
      {&TForm1::N4Click, "единица масштаба"},
      {&TForm1::FirstLineLengh1Click, "длина первой линии"},
      {&TForm1::Excel1Click, "правка в Excel"},
      {&TForm1::Excel2Click, "правка в Excel"},
      {&TForm1::Excel3Click, "правка в Excel"},
      {&TForm1::Edit3Change, "максимальные осадки"},
      {&TForm1::Edit4Change, "максимальная разность осадок"},
      {&TForm1::WholePlan1Click, "весь план"},
  };
  for (const Named& n : names) {
    if (n.handler == handler) return n.name;
  }
  return "изменение";
}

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

UndoHistory::UndoHistory(TForm1& form) : QObject(&form), form_(form), stack_(new QUndoStack(this)) {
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

void UndoHistory::AttachSettingsWindow(TForm4& settings) {
  settings_ = &settings;
  WatchField(settings.Edit1, "размер курсора");
  WatchField(settings.Edit2, "цвет курсора");
  WatchField(settings.Edit5, "длина единицы");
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
  s.lines = scene.lines;
  s.circles = scene.circles;
  s.labels = scene.labels;
  s.settings.cursorSize = scene.cursorSize;
  s.settings.cursorColor = scene.cursorColor;
  s.settings.offsetY = scene.offsetY;
  s.settings.offsetX = scene.offsetX;
  s.settings.maxSettlement = scene.maxSettlement;
  s.settings.maxSettlementDiff = scene.maxSettlementDiff;
  s.settings.unitLength = scene.unitLength;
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
  scene.lines = target.lines;
  scene.circles = target.circles;
  scene.labels = target.labels;
  const undo::Settings& s = target.settings;
  scene.cursorSize = s.cursorSize;
  scene.cursorColor = s.cursorColor;
  scene.offsetY = s.offsetY;
  scene.offsetX = s.offsetX;
  scene.maxSettlement = s.maxSettlement;
  scene.maxSettlementDiff = s.maxSettlementDiff;
  scene.unitLength = s.unitLength;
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

UndoHistory::Command::Command(UndoHistory* history, void (TForm1::*handler)())
    : history_(history), name_(QString::fromUtf8(CommandName(handler))) {
  // The picture's click and redraw and the tool group change nothing that a step holds.
  if (handler == &TForm1::Image1Click || handler == &TForm1::Redraw ||
      handler == &TForm1::RadioGroup1Click) {
    history_ = nullptr;
  }
  if (history_ == nullptr) return;
  if (handler == &TForm1::OpenButtonClick || handler == &TForm1::OnClickF) {
    opensProject_ = true;
    pictureKey_ = scene.picture->generation();
  } else if (handler == &TForm1::Edit3Change) {
    source_ = {history->form_.Edit3, 0, 0, history->visit_};
  } else if (handler == &TForm1::Edit4Change) {
    source_ = {history->form_.Edit4, 0, 0, history->visit_};
  }
  // A limit box has its new text already when its handler is called: the box's text since the
  // last step belongs to this one.
  Enter(source_.widget == nullptr);
}

UndoHistory::Command::Command(UndoHistory* history,
                              void (TForm1::*handler)(Qt::MouseButton, Qt::KeyboardModifiers, int,
                                                      int))
    : history_(handler == &TForm1::Panel1MouseUp ? history : nullptr),
      name_(QString::fromUtf8(GestureName(scene.actionType))) {
  if (history_ != nullptr) Enter(true);
}

UndoHistory::Command::Command(UndoHistory* history, QString name)
    : history_(history), name_(std::move(name)) {
  if (history != nullptr) Enter(true);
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
    const bool read = scene.picture->generation() != pictureKey_ ||
                      !undo::Difference(history_->baseline_, history_->Capture()).Empty();
    if (read) history_->Clear();
    return;
  }
  history_->Record(name_, source_);
}
