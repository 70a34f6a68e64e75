/*
 * Keeps the figures of a scene and the per-cycle rows in step while cycles are added, chosen and
 * deleted, and derives rates and changes from the rows. The figures are the working copy of the
 * current cycle, so an operation that switches cycles first writes them back to their column, then
 * moves the current index, then loads the new column. Rows are fitted to the figure and cycle
 * counts before they are indexed by cycle. The calculations at the end work on plain value lists
 * and touch no scene.
 */
#include "core/Cycles.h"

#include <QDate>
#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Scene.h"

namespace {

// Rows for figures appended or dropped without the model hearing of it get values not set.
void FitRows(Scene& scene) {
  Cycles& c = scene.cycles;
  const std::size_t n = c.list.size();
  // Growing and shrinking happen at the tail only. A figure erased from the middle needs its own
  // row erased, or the rows behind it would belong to the wrong figures.
  c.circleRows.resize(scene.circles.size());
  c.lineRows.resize(scene.lines.size());
  for (auto& row : c.circleRows) row.resize(n, kNotSet);
  for (auto& row : c.lineRows) row.resize(n, LinePair{kNotSet, kNotSet});
}

// Indexes the rows without checks, so they must have been fitted to the scene and to the cycle
// list beforehand.
void LoadCurrent(Scene& scene) {
  const Cycles& c = scene.cycles;
  if (c.current < 0) return;
  const auto k = static_cast<std::size_t>(c.current);
  for (std::size_t i = 0; i < scene.circles.size(); ++i)
    scene.circles[i].value = c.circleRows[i][k];
  for (std::size_t i = 0; i < scene.lines.size(); ++i) {
    scene.lines[i].settlement1 = c.lineRows[i][k][0];
    scene.lines[i].settlement2 = c.lineRows[i][k][1];
  }
}

bool AnyValue(const Scene& scene) {
  return std::any_of(scene.circles.begin(), scene.circles.end(),
                     [](const TCircle& c) { return c.value != kNotSet; }) ||
         std::any_of(scene.lines.begin(), scene.lines.end(), [](const TLine& l) {
           return l.settlement1 != kNotSet || l.settlement2 != kNotSet;
         });
}

}  // namespace

void SyncCurrentCycle(Scene& scene) {
  Cycles& c = scene.cycles;
  FitRows(scene);
  if (c.current < 0) return;
  const auto k = static_cast<std::size_t>(c.current);
  for (std::size_t i = 0; i < scene.circles.size(); ++i)
    c.circleRows[i][k] = scene.circles[i].value;
  for (std::size_t i = 0; i < scene.lines.size(); ++i) {
    c.lineRows[i][k] = {scene.lines[i].settlement1, scene.lines[i].settlement2};
  }
}

void AddCycle(Scene& scene, const CycleInfo& info, const CycleInfo& existing) {
  Cycles& c = scene.cycles;
  // The figures' values have no column yet. Making `existing` current lets the sync below store
  // them there before the new cycle's unset values are loaded over them.
  if (!c.Any() && AnyValue(scene)) {
    c.list.push_back(existing);
    c.current = 0;
  }
  SyncCurrentCycle(scene);
  c.list.push_back(info);
  c.kept = true;
  c.current = static_cast<std::int32_t>(c.list.size()) - 1;
  // The list has just grown by one, so the rows need their new column before it is loaded.
  FitRows(scene);
  LoadCurrent(scene);
  ApplyPointSettlements(scene);
}

void SelectCycle(Scene& scene, int index) {
  Cycles& c = scene.cycles;
  if (index < 0 || index >= static_cast<int>(c.list.size()) || index == c.current) return;
  SyncCurrentCycle(scene);
  c.current = index;
  LoadCurrent(scene);
}

void DeleteCycle(Scene& scene, int index) {
  Cycles& c = scene.cycles;
  if (index < 0 || index >= static_cast<int>(c.list.size())) return;
  // Must run before the list shrinks: it gives every row one entry per cycle, so that the erasures
  // below find an entry at this index.
  SyncCurrentCycle(scene);
  const auto at = static_cast<std::ptrdiff_t>(index);
  c.list.erase(c.list.begin() + at);
  for (auto& row : c.circleRows) row.erase(row.begin() + at);
  for (auto& row : c.lineRows) row.erase(row.begin() + at);
  if (c.list.empty()) {
    c.current = -1;
    for (TCircle& circle : scene.circles) circle.value = kNotSet;
    for (TLine& line : scene.lines) line.settlement1 = line.settlement2 = kNotSet;
    return;
  }
  // With three cycles, deleting index 1 leaves index 1, the former third; deleting index 2 gives
  // min(2, 1) = 1, the new last one.
  c.current = std::min(index, static_cast<int>(c.list.size()) - 1);
  LoadCurrent(scene);
}

void AddCircleRow(Scene& scene) {
  // Without cycles no row is made here; fitting adds the rows once they are needed.
  if (scene.cycles.Any()) scene.cycles.circleRows.emplace_back(scene.cycles.list.size(), kNotSet);
}

void AddLineRow(Scene& scene) {
  if (scene.cycles.Any()) {
    scene.cycles.lineRows.emplace_back(scene.cycles.list.size(), LinePair{kNotSet, kNotSet});
  }
}

void EraseCircleRow(Scene& scene, std::size_t index) {
  auto& rows = scene.cycles.circleRows;
  if (index < rows.size()) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
}

void EraseLineRow(Scene& scene, std::size_t index) {
  auto& rows = scene.cycles.lineRows;
  if (index < rows.size()) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
}

std::optional<std::size_t> PointUnderLineEnd(const Scene& scene, const TLine& line, int end) {
  if (!scene.cycles.Any()) return std::nullopt;
  const double x = end == 0 ? line.x1 : line.x2;
  const double y = end == 0 ? line.y1 : line.y2;
  std::optional<std::size_t> best;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < scene.circles.size(); ++i) {
    const TCircle& c = scene.circles[i];
    const double dx = x - c.x;
    const double dy = y - c.y;
    const double d = dx * dx + dy * dy;
    // Compared squared, with the rim included: an end 3 across and 4 down from the centre gives 25
    // and lies on a circle of radius 5. At equal distances the earlier circle stays, since only a
    // smaller distance replaces it.
    const double r = std::abs(static_cast<double>(c.radius));
    if (d <= r * r && d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

bool ApplyPointSettlements(Scene& scene) {
  if (!scene.cycles.Any()) return false;
  FitRows(scene);
  Cycles& c = scene.cycles;
  const auto current = static_cast<std::size_t>(c.current);
  bool changed = false;
  for (std::size_t i = 0; i < scene.lines.size(); ++i) {
    TLine& line = scene.lines[i];
    for (int end = 0; end < 2; ++end) {
      const std::optional<std::size_t> point = PointUnderLineEnd(scene, line, end);
      if (!point) continue;
      double& shown = end == 0 ? line.settlement1 : line.settlement2;
      const double value = scene.circles[*point].value;
      if (shown != value) changed = true;
      shown = value;
      for (std::size_t k = 0; k < c.list.size(); ++k) {
        // The current column of the circle rows may lag behind the figures, so that cycle takes
        // the figure's value and the others take the stored ones. Whatever the line end held
        // before in any cycle is overwritten.
        c.lineRows[i][k][static_cast<std::size_t>(end)] =
            k == current ? value : c.circleRows[*point][k];
      }
    }
  }
  return changed;
}

std::vector<double> PointHistory(const Scene& scene, std::size_t index) {
  const Cycles& c = scene.cycles;
  std::vector<double> out(c.list.size(), kNotSet);
  if (index < c.circleRows.size()) {
    const std::vector<double>& row = c.circleRows[index];
    // A row shorter than the cycle list leaves the rest not set, and a longer one is cut.
    std::copy_n(row.begin(), std::min(row.size(), out.size()), out.begin());
  }
  if (c.current >= 0 && index < scene.circles.size()) {
    out[static_cast<std::size_t>(c.current)] = scene.circles[index].value;
  }
  return out;
}

std::optional<double> RateOfLastInterval(const std::vector<double>& values,
                                         const std::vector<CycleInfo>& list) {
  std::optional<std::size_t> last, before;
  // Walks back from the newest cycle. For values 1, not set, 4 on days 100, 110, 130 it picks the
  // third and the first, giving (4 - 1) / 30 = 0.1 per day.
  for (std::size_t k = std::min(values.size(), list.size()); k-- > 0;) {
    if (values[k] == kNotSet || !std::isfinite(values[k])) continue;
    if (!last) {
      last = k;
    } else {
      before = k;
      break;
    }
  }
  if (!before) return std::nullopt;
  // Widened to 64 bits before subtracting, so that two distant day numbers cannot overflow.
  const std::int64_t days = std::int64_t{list[*last].day} - list[*before].day;
  if (days == 0) return std::nullopt;
  return (values[*last] - values[*before]) / static_cast<double>(days);
}

bool RateReachesLimit(std::optional<double> rate, double limit) {
  // Written as a negated comparison so that a NaN limit also counts as no limit.
  if (!rate || !(limit > 0.0) || !std::isfinite(limit)) return false;
  return std::abs(*rate) >= limit;
}

std::optional<double> TotalChange(const std::vector<double>& values) {
  std::optional<double> first, last;
  int count = 0;
  for (const double v : values) {
    if (v == kNotSet || !std::isfinite(v)) continue;
    if (!first) first = v;
    last = v;
    ++count;
  }
  // A single value would otherwise pass for a change of zero.
  if (count < 2) return std::nullopt;
  return *last - *first;
}

std::string DayText(std::int32_t day) {
  const QDate date = QDate::fromJulianDay(day);
  if (!date.isValid()) return {};
  return date.toString(Qt::ISODate).toStdString();
}

std::optional<std::int32_t> DayOfText(const std::string& text) {
  // Holds the text to the exact length of YYYY-MM-DD, so a date with a time behind it is refused.
  if (text.size() != 10) return std::nullopt;
  const QDate date = QDate::fromString(QString::fromStdString(text), Qt::ISODate);
  if (!date.isValid() || date.year() < 1) return std::nullopt;
  return static_cast<std::int32_t>(date.toJulianDay());
}
