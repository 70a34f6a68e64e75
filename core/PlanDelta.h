#pragma once
// The change of the plan that one step of the undo history holds, worked out and applied on
// plain values: the figures, the settings saved with the project, and the texts of the three
// tables and of the five limit and settings fields. No window is needed to make, join or
// apply one.

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Cycles.h"
#include "core/Figures.h"
#include "core/SceneSettings.h"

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
  // The current cycle's entries hold the figures' values.
  Cycles cycles;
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
  // The cycles: by row, so that a value typed or a figure deleted holds one row.
  Splice<CycleInfo> cycleList;
  Splice<std::vector<double>> circleRows;
  Splice<std::vector<LinePair>> lineRows;
  std::int32_t currentBefore = -1;
  std::int32_t currentAfter = -1;
  bool keptBefore = false;
  bool keptAfter = false;
  double rateLimitBefore = kNotSet;
  double rateLimitAfter = kNotSet;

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

}  // namespace undo
