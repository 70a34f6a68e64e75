#pragma once
// The figure records. TLine and TCircle travel byte for byte into project files, so their
// field order, widths and the absence of padding are part of the file format.

#include <cstddef>
#include <cstdint>
#include <string>

// The colour value 0x00BBGGRR: red in the lowest byte.
using TColor = std::int32_t;

struct TPoint {
  int x = 0;
  int y = 0;
};

struct TLine {
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  std::int32_t x2 = 0;
  std::int32_t y2 = 0;
  std::int32_t width = 0;
  TColor color = 0;
  double settlement1 = 0.0;  // -1.0: not set
  double settlement2 = 0.0;  // -1.0: not set
};

struct TCircle {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t radius = 0;
  TColor color = 0;
  double value = 0.0;  // -1.0: not set
};

struct TOurLabel {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::string text;  // Windows-1251 bytes, may be empty
  std::int32_t size = 0;
  TColor color = 0;
};

// The marker for a settlement or value that has not been measured. Compared exactly.
inline constexpr double kNotSet = -1.0;

static_assert(sizeof(int) == 4, "figure coordinates are 32-bit");
static_assert(sizeof(double) == 8, "settlements are IEEE binary64");
static_assert(sizeof(TLine) == 40, "TLine is a 40-byte record");
static_assert(offsetof(TLine, x1) == 0 && offsetof(TLine, y1) == 4 && offsetof(TLine, x2) == 8 &&
              offsetof(TLine, y2) == 12 && offsetof(TLine, width) == 16 &&
              offsetof(TLine, color) == 20 && offsetof(TLine, settlement1) == 24 &&
              offsetof(TLine, settlement2) == 32);
static_assert(sizeof(TCircle) == 24, "TCircle is a 24-byte record");
static_assert(offsetof(TCircle, x) == 0 && offsetof(TCircle, y) == 4 &&
              offsetof(TCircle, radius) == 8 && offsetof(TCircle, color) == 12 &&
              offsetof(TCircle, value) == 16);
