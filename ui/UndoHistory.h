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

#include "core/PlanDelta.h"

class QAction;
class QLineEdit;
class QMenu;
class QUndoStack;
class QWidget;
class StringGrid;
class MainWindow;
class Scene;
class SettingsWindow;

namespace undo {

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

// What a command bound to a control is to the undo history. Each binding says it, next to the
// handler it binds.
struct UndoStep {
  enum class Kind {
    // Changes nothing that a step holds (a click on the picture, a tool, a view or a file
    // written), or is recorded by the history's own watchers (the table cells).
    None,
    // Whatever the command changes, also through the handlers it sets off, is one step.
    Named,
    // Reads a project: the history starts afresh, unless the user cancelled and nothing was
    // read.
    OpensProject,
    // A mouse button released on the picture: the tool's gesture is one step, named after the
    // tool.
    Gesture,
  };
  Kind kind = Kind::None;
  const char* name = nullptr;
  // A box whose handler runs on every keystroke: its steps join those of the box's typing.
  QLineEdit* typedInto = nullptr;

  static UndoStep Outside() { return {}; }
  static UndoStep Step(const char* name, QLineEdit* typedInto = nullptr) {
    return {Kind::Named, name, typedInto};
  }
  static UndoStep Open() { return {Kind::OpensProject, nullptr, nullptr}; }
  static UndoStep ToolGesture() { return {Kind::Gesture, nullptr, nullptr}; }
};

class UndoHistory : public QObject {
  Q_OBJECT

 public:
  // Steps beyond this many are forgotten, oldest first.
  static constexpr int kLimit = 200;

  // Builds the "Правка" menu after "File" and starts watching the tables and the picture. To be
  // made after the main window's own handlers are connected, so that it sees their results.
  explicit UndoHistory(MainWindow& form);
  ~UndoHistory() override;

  // Watches the fields of the settings window too, and starts the history afresh.
  void AttachSettingsWindow(SettingsWindow& settings);

  // Forgets every step; the present plan is where the next step starts.
  void Clear();
  // Keeps the steps; the present plan is where the next one starts. For what changes the view
  // of the plan but not the plan (the choice of the current cycle).
  void Rebase();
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
    Command(UndoHistory* history, const UndoStep& step);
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

  MainWindow& form_;
  Scene& scene_;
  QPointer<SettingsWindow> settings_;
  QUndoStack* stack_;
  undo::PlanState baseline_;
  int depth_ = 0;
  bool restoring_ = false;
  std::uint64_t visit_ = 0;
  QPointer<QWidget> visited_;
};
