/*
 * Turns two plan states into a delta, moves a state across that delta in either direction, and
 * merges two consecutive deltas. Difference sends each list through Diff, which keeps only the
 * differing middle as a Splice, while single values are stored whole as a before and an after.
 * Apply replays the splices through Put, so the state it gets must be the one on the side the move
 * starts from. Join chains splices through JoinSplice and trims the result again. The Same
 * overloads decide everywhere which list elements count as unchanged.
 */
#include "core/PlanDelta.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace undo {
namespace {

// Figures compare by their bytes, as the project file stores them: -0.0 and 0.0 differ, and a
// NaN equals itself.
bool Same(const TLine& a, const TLine& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool Same(const TCircle& a, const TCircle& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Compared member by member because the text manages its own storage: its raw bytes could differ
// for equal texts.
bool Same(const TOurLabel& a, const TOurLabel& b) {
  return a.x == b.x && a.y == b.y && a.size == b.size && a.color == b.color && a.text == b.text;
}
bool Same(const QString& a, const QString& b) { return a == b; }
bool Same(const CycleInfo& a, const CycleInfo& b) { return a == b; }

// With == a NaN would never match itself, so an untouched row holding one would show up as a
// change in every delta.
bool Bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool Same(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), Bits);
}
bool Same(const std::vector<LinePair>& a, const std::vector<LinePair>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const LinePair& x, const LinePair& y) {
           return Bits(x[0], y[0]) && Bits(x[1], y[1]);
         });
}

// Only the members listed here make Empty see a settings change, although Apply assigns the whole
// struct. A new setting that a step can change must be added here, or a step changing nothing else
// counts as empty.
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
  // The bounds keep the common end from overlapping the common beginning. With before {a, a} and
  // after {a}, p is 1 and nothing of after is left, so e stays 0 and the splice becomes {a} to {}
  // one place further on.
  std::size_t e = 0;
  while (e < na - p && e < nb - p && Same(s.before[na - 1 - e], s.after[nb - 1 - e])) ++e;
  if (p == 0 && e == 0) return;
  for (std::vector<T>* v : {&s.before, &s.after}) {
    v->erase(v->end() - static_cast<std::ptrdiff_t>(e), v->end());
    v->erase(v->begin(), v->begin() + static_cast<std::ptrdiff_t>(p));
  }
  // The elements dropped from the front stay in the list unchanged, so the span now starts behind
  // them.
  s.at += p;
}

// Measures the common ends on the full lists and copies only what lies between. From {1, 2, 3} to
// {1, 3} gives p = 1 and e = 1, hence at = 1, before {2}, after {}. Equal lists give two empty
// sides, which is what Empty tests.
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
  // Both ends are clamped to the list, so the iterators below stay valid even when the list is
  // shorter than the splice expects.
  const std::size_t at = std::min(s.at, v.size());
  const std::size_t end = std::min(at + out.size(), v.size());
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(at),
          v.begin() + static_cast<std::ptrdiff_t>(end));
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), in.begin(), in.end());
}

// Chains two splices of one list: {a} to {ab} followed by {ab} to {abc} becomes {a} to {abc}. An
// empty side of the chain changes nothing, so the other splice stands alone, wherever it lies.
template <class T>
bool JoinSplice(Splice<T>& first, const Splice<T>& second) {
  if (second.Empty()) return true;
  if (first.Empty()) {
    first = second;
    return true;
  }
  // Only position and length are compared, not the elements. The caller must pass a second step
  // that starts from the state the first one ended in.
  if (first.at != second.at || first.after.size() != second.before.size()) return false;
  first.after = second.after;
  // The second step may have undone part of the first; {a} to {b} to {a} trims down to an empty
  // splice.
  Trim(first);
  return true;
}

// Counts the reserved UTF-16 units at two bytes each plus a flat 16, so a capacity of 10 gives 36.
// A text shared by several strings is counted in full for each of them.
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
      // A capacity up to 15 is taken as text held inside the string object, which sizeof has
      // already counted; beyond that the separate block and its terminator are added.
      if (b.text.capacity() > 15) n += b.text.capacity() + 1;
    }
  }
  return n;
}

// The outer vectors account for the row objects, and the loop adds the numbers each row holds on
// the heap.
template <class T>
std::size_t SpliceBytes(const Splice<std::vector<T>>& s) {
  std::size_t n = VectorBytes(s.before) + VectorBytes(s.after);
  for (const auto* side : {&s.before, &s.after}) {
    for (const std::vector<T>& row : *side) n += VectorBytes(row);
  }
  return n;
}

std::size_t SpliceBytes(const Splice<CycleInfo>& s) {
  std::size_t n = VectorBytes(s.before) + VectorBytes(s.after);
  for (const auto* side : {&s.before, &s.after}) {
    for (const CycleInfo& c : *side) {
      if (c.note.capacity() > 15) n += c.note.capacity() + 1;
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
  if (!cycleList.Empty() || !circleRows.Empty() || !lineRows.Empty() ||
      currentBefore != currentAfter || keptBefore != keptAfter ||
      !Bits(rateLimitBefore, rateLimitAfter)) {
    return false;
  }
  for (std::size_t i = 0; i < tables.size(); ++i) {
    if (fixedBefore[i] != fixedAfter[i]) return false;
    for (const Splice<QString>& column : tables[i]) {
      if (!column.Empty()) return false;
    }
  }
  return Same(settingsBefore, settingsAfter) && fieldsBefore == fieldsAfter;
}

std::size_t PlanDelta::Bytes() const {
  // sizeof covers all members stored in place, settings and single values included; everything
  // added after it is heap storage.
  std::size_t n = sizeof(PlanDelta) + VectorBytes(lines.before) + VectorBytes(lines.after) +
                  VectorBytes(circles.before) + VectorBytes(circles.after) + SpliceBytes(labels) +
                  SpliceBytes(cycleList) + SpliceBytes(circleRows) + SpliceBytes(lineRows);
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
      // Diff copies what it keeps, so the temporary columns may end with this statement.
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
  d.cycleList = Diff(from.cycles.list, to.cycles.list);
  d.circleRows = Diff(from.cycles.circleRows, to.cycles.circleRows);
  d.lineRows = Diff(from.cycles.lineRows, to.cycles.lineRows);
  d.currentBefore = from.cycles.current;
  d.currentAfter = to.cycles.current;
  d.keptBefore = from.cycles.kept;
  d.keptAfter = to.cycles.kept;
  d.rateLimitBefore = from.cycles.rateLimit;
  d.rateLimitAfter = to.cycles.rateLimit;
  return d;
}

// The lists are independent of each other, so their order here does not matter. Single values are
// assigned even when the step left them alone, which overwrites whatever the state held.
void Apply(const PlanDelta& delta, PlanState& state, bool forward) {
  Put(state.lines, delta.lines, forward);
  Put(state.circles, delta.circles, forward);
  Put(state.labels, delta.labels, forward);
  for (std::size_t i = 0; i < delta.tables.size(); ++i) {
    auto& columns = state.tables[i].columns;
    // Columns are only ever added: a column the delta knows and the state lacks starts out empty,
    // and extra columns of the state stay untouched.
    columns.resize(std::max(columns.size(), delta.tables[i].size()));
    for (std::size_t c = 0; c < delta.tables[i].size(); ++c) {
      Put(columns[c], delta.tables[i][c], forward);
    }
    state.tables[i].fixed = forward ? delta.fixedAfter[i] : delta.fixedBefore[i];
  }
  state.settings = forward ? delta.settingsAfter : delta.settingsBefore;
  state.fields = forward ? delta.fieldsAfter : delta.fieldsBefore;
  Put(state.cycles.list, delta.cycleList, forward);
  Put(state.cycles.circleRows, delta.circleRows, forward);
  Put(state.cycles.lineRows, delta.lineRows, forward);
  state.cycles.current = forward ? delta.currentAfter : delta.currentBefore;
  state.cycles.kept = forward ? delta.keptAfter : delta.keptBefore;
  state.cycles.rateLimit = forward ? delta.rateLimitAfter : delta.rateLimitBefore;
}

bool Join(PlanDelta& first, const PlanDelta& second) {
  // The work is done on a copy, because a later list may refuse after earlier ones were already
  // joined; `first` must then remain as it was.
  PlanDelta joined = first;
  bool ok =
      JoinSplice(joined.lines, second.lines) && JoinSplice(joined.circles, second.circles) &&
      JoinSplice(joined.labels, second.labels) && JoinSplice(joined.cycleList, second.cycleList) &&
      JoinSplice(joined.circleRows, second.circleRows) &&
      JoinSplice(joined.lineRows, second.lineRows) && first.currentAfter == second.currentBefore;
  for (std::size_t i = 0; ok && i < joined.tables.size(); ++i) {
    auto& columns = joined.tables[i];
    // A column that only the second step has gets an empty splice here, which JoinSplice then
    // replaces by the second one.
    columns.resize(std::max(columns.size(), second.tables[i].size()));
    for (std::size_t c = 0; ok && c < second.tables[i].size(); ++c) {
      ok = JoinSplice(columns[c], second.tables[i][c]);
    }
  }
  if (!ok) return false;
  // The before values stay those of the first step and the after values come from the second, so
  // undoing the joined step goes back across both.
  joined.fixedAfter = second.fixedAfter;
  joined.settingsAfter = second.settingsAfter;
  joined.fieldsAfter = second.fieldsAfter;
  joined.currentAfter = second.currentAfter;
  joined.keptAfter = second.keptAfter;
  joined.rateLimitAfter = second.rateLimitAfter;
  first = std::move(joined);
  return true;
}

}  // namespace undo
