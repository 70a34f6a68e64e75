#pragma once
// Undo and redo of every change to the plan. The commands run exactly as they would without a
// history: the history only looks at the plan after each of them (the figures, the settings
// saved with the project, the texts of the three tables and of the limit and settings fields)
// and keeps what changed as one step. Undo and redo put a step's texts and values back without
// running any change handler, then redraw.

#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Allfigures.h"
#include "core/SceneSettings.h"

class QAction;
class QLineEdit;
class QMenu;
class QUndoStack;
class QWidget;
class StringGrid;
class TForm1;
class TForm4;

namespace undo {

// The cell texts of one table, column after column, row 0 included. Kept by column, because
// deleting a row renumbers the circles' first column: by column, that is one text less at the
// end, by row it would be every row below.
struct TableTexts {
  int fixed = 0;
  std::vector<std::vector<QString>> columns;
};

// The scene settings a step can change are those of the project block but the tool: choosing a
// tool is not a change of the plan, and undoing a figure must not switch tools. Its field stays
// at the default in every state taken here.
using Settings = SceneSettings;

// The limit boxes of the main window and the three fields of the settings window.
inline constexpr std::size_t kFieldCount = 5;

// Everything of the plan that a step can change.
struct PlanState {
  std::vector<TLine> lines;
  std::vector<TCircle> circles;
  std::vector<TOurLabel> labels;
  Settings settings;
  std::array<TableTexts, 3> tables;  // circles, lines, labels
  std::array<QString, kFieldCount> fields;
};

// A list in which the elements [at, at + before.size()) became `after`.
template <class T>
struct Splice {
  std::size_t at = 0;
  std::vector<T> before;
  std::vector<T> after;
  bool Empty() const { return before.empty() && after.empty(); }
};

// What one command changed.
struct PlanDelta {
  Splice<TLine> lines;
  Splice<TCircle> circles;
  Splice<TOurLabel> labels;
  std::array<std::vector<Splice<QString>>, 3> tables;  // one splice per column
  std::array<int, 3> fixedBefore{};
  std::array<int, 3> fixedAfter{};
  Settings settingsBefore;
  Settings settingsAfter;
  std::array<QString, kFieldCount> fieldsBefore;
  std::array<QString, kFieldCount> fieldsAfter;

  bool Empty() const;
  // Bytes held, the shared text of table cells included.
  std::size_t Bytes() const;
};

// The change from `from` to `to`: each list and table column trimmed to the part between their
// common beginning and common end, so a step over a large plan holds only what it touched.
PlanDelta Difference(const PlanState& from, const PlanState& to);
// `state` moved across the delta: forward gives the state after the step, backward the one
// before it.
void Apply(const PlanDelta& delta, PlanState& state, bool forward);
// One delta for `first` followed by `second` when both touch the same span of every list (the
// keystrokes of one cell, the passes of one limit box); false when they cannot be joined.
bool Join(PlanDelta& first, const PlanDelta& second);

// Which widget a run of keystrokes goes to, for joining them into one step: the field or table
// cell, and the visit (a count of focus moves) during which they were typed.
struct EditSource {
  const void* widget = nullptr;
  int col = 0;
  int row = 0;
  std::uint64_t visit = 0;
  bool operator==(const EditSource&) const = default;
};

}  // namespace undo

class UndoHistory : public QObject {
  Q_OBJECT

 public:
  // Steps beyond this many are forgotten, oldest first.
  static constexpr int kLimit = 200;

  // Builds the "Правка" menu after "File" and starts watching the tables and the picture. To be
  // made after the main window's own handlers are connected, so that it sees their results.
  explicit UndoHistory(TForm1& form);
  ~UndoHistory() override;

  // Watches the fields of the settings window too, and starts the history afresh.
  void AttachSettingsWindow(TForm4& settings);

  // Forgets every step; the present plan is where the next step starts.
  void Clear();
  void Undo();
  void Redo();

  QUndoStack& Stack() const { return *stack_; }
  // Bytes that the steps in the history hold.
  std::size_t Bytes() const;

  // A command of the window: whatever it changes, also through the handlers it sets off, becomes
  // one step named `name` when the outermost command ends. Opening a project starts the history
  // afresh instead.
  class Command {
   public:
    Command(UndoHistory* history, void (TForm1::*handler)());
    // A mouse button on the picture: its release ends a gesture of the tool, one step.
    Command(UndoHistory* history,
            void (TForm1::*handler)(Qt::MouseButton, Qt::KeyboardModifiers, int, int));
    Command(UndoHistory* history, QString name);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

   private:
    // Counts the command in; the outermost one that starts here takes the plan as it is now
    // as where its step begins.
    void Enter(bool startsHere);

    QPointer<UndoHistory> history_;
    QString name_;
    undo::EditSource source_;
    bool opensProject_ = false;
    std::uint64_t pictureKey_ = 0;
  };

  QMenu* EditMenu;
  QAction* Undo1;
  QAction* Redo1;

 private:
  friend class PlanStep;
  undo::PlanState Capture() const;
  // Takes the plan as it is now as one step, or as a keystroke of `source`.
  void Record(const QString& name, const undo::EditSource& source = {});
  void Begin();
  // Moves the plan across the steps' deltas, shows it in the scene and the widgets and
  // redraws.
  void Restore(const std::vector<undo::PlanDelta>& deltas, bool forward);
  void Show(const undo::PlanState& target, const undo::PlanState& shown);
  void UpdateActions();
  void EndCellEditing();
  void WatchTable(StringGrid* grid);
  void WatchField(QLineEdit* field, const char* name);
  // Edit3, Edit4, then the settings window's Edit1, Edit2 and Edit5 (null until attached).
  std::array<QLineEdit*, undo::kFieldCount> Fields() const;
  std::array<StringGrid*, 3> Tables() const;

  TForm1& form_;
  QPointer<TForm4> settings_;
  QUndoStack* stack_;
  undo::PlanState baseline_;
  int depth_ = 0;
  bool restoring_ = false;
  std::uint64_t visit_ = 0;
  QPointer<QWidget> visited_;
};
