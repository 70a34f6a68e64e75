#pragma once
// Measurement cycles: the same marks levelled again and again. Positions, sizes, colours,
// labels and settings are shared by every cycle; each cycle has its date, a note and one value
// per circle and two per line. The current cycle's values are the ones the figures hold (and
// the tables show); the others wait in the rows here, one row per figure, so that adding or
// deleting a figure touches one row and an undo step over a large plan stays small.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Figures.h"

class Scene;

struct CycleInfo {
  std::int32_t day = 0;  // the Julian day number of the date, as QDate counts it
  std::string note;      // UTF-8, may be empty
  bool operator==(const CycleInfo&) const = default;
};

using LinePair = std::array<double, 2>;

struct Cycles {
  std::vector<CycleInfo> list;
  // Index into list; -1 while there is none.
  std::int32_t current = -1;
  // One row per circle (per line), one entry per cycle. The entries of the current cycle are
  // brought up to date from the figures by SyncCurrentCycle.
  std::vector<std::vector<double>> circleRows;
  std::vector<std::vector<LinePair>> lineRows;
  // The rate (settlement per day) from which a point is marked; not a positive finite
  // number: no limit.
  double rateLimit = kNotSet;
  // The project has had cycles: its file keeps a (possibly empty) cycles extension, so that an
  // older one inside its picture part is never taken for its present cycles.
  bool kept = false;

  bool Any() const { return !list.empty(); }
};

// The longest note kept, in bytes.
inline constexpr std::size_t kMaxCycleNoteBytes = 1000;

// ---- the model ----

// Copies the figures' values into the current cycle's entries; rows that a figure added or
// deleted without passing AddFigureRows/EraseFigureRow left out of step are brought in line.
void SyncCurrentCycle(Scene& scene);
// A new cycle after the others, current, with every value not set. In a project without
// cycles whose figures hold values, those values become a first cycle `existing` before it.
void AddCycle(Scene& scene, const CycleInfo& info, const CycleInfo& existing);
// Makes cycle `index` current: its values go into the figures.
void SelectCycle(Scene& scene, int index);
// Deletes cycle `index`; the one after it (or the last) becomes current. Deleting the last
// cycle leaves every value not set.
void DeleteCycle(Scene& scene, int index);
// For a figure just appended to its list: a row with the value not set in every cycle.
void AddCircleRow(Scene& scene);
void AddLineRow(Scene& scene);
// For figure `index` erased from its list.
void EraseCircleRow(Scene& scene, std::size_t index);
void EraseLineRow(Scene& scene, std::size_t index);

// The circle whose disc holds the end (0: first, 1: second) of `line`, the one with the
// nearest centre when several do; nullopt when none does or the project has no cycles.
std::optional<std::size_t> PointUnderLineEnd(const Scene& scene, const TLine& line, int end);
// In a project with cycles, every line end that lies on a point takes that point's settlement,
// in the figures and in every cycle. Returns whether a figure's value changed.
bool ApplyPointSettlements(Scene& scene);

// ---- the rate ----

// The settlement of circle `index` in every cycle, in cycle order, the current one as the
// figure holds it.
std::vector<double> PointHistory(const Scene& scene, std::size_t index);

// The change of `values` (one per cycle, in cycle order, kNotSet where not measured) between
// the last two cycles that have a value, per day between them; nullopt when fewer than two
// have one or their days are the same.
std::optional<double> RateOfLastInterval(const std::vector<double>& values,
                                         const std::vector<CycleInfo>& list);
// Whether `rate` reaches the limit (in either direction); false without a limit.
bool RateReachesLimit(std::optional<double> rate, double limit);
// The change from the first value to the last; nullopt with fewer than two.
std::optional<double> TotalChange(const std::vector<double>& values);

// The date as YYYY-MM-DD; empty for a day that is no date.
std::string DayText(std::int32_t day);
// The day of a YYYY-MM-DD text; nullopt when it is no date.
std::optional<std::int32_t> DayOfText(const std::string& text);
