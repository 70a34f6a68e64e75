#pragma once
// The settlement checks of a whole project as CSV: every circle against the maximum allowed
// settlement, every line's ratio N against the maximum settlement difference.

#include <string>

#include "core/Scene.h"

// The header line and one row per circle, then one row per line, each ending in "\n":
//   kind,index,x,y,radius,x1,y1,x2,y2,value,settlement1,settlement2,N,band,bandColor
// kind is "circle" or "line"; index is the position in its list from 0 (table row index + 1).
// Fields that do not apply to the kind, settlements that are not set (-1), an N that cannot be
// computed and the band of a value that falls in no band are empty. Numbers are written in the
// program's own text forms.
std::string PlanCsv(const Scene& s);

// The history of every point: one row per point and cycle, "point,cycle,date,settlement,
// change,rate" with point and cycle counted from 1 as the tables and the window count them.
// change is the difference to the cycle before with a value, rate that change per day; both
// empty for the first value, and settlement, change and rate empty where nothing was measured.
std::string HistoryCsv(const Scene& s);
