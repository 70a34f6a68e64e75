#pragma once
// The cycles extension of a project file. It lies between the picture's own bytes and the scene
// block, where a reader that knows only the block never looks: a JPEG decoder stops at its
// end-of-image marker and a BMP decoder after its pixel rows, and the block is found from the
// tail. Pure functions over memory, shared by the scene's reader and writer, the tool and the
// fuzzer.
//
//   E+0   int32 version (1)
//   E+4   int32 c, cycles;  int32 current (-1 when c is 0);  int32 m, circles;  int32 n, lines
//   E+20  float64 rate limit (per day; not a positive number: none)
//   E+28  m x (int32 x, y) circle centres, n x (int32 x1, y1, x2, y2) line ends
//   then  c x (int32 Julian day, int32 L, L bytes UTF-8 note, m float64 values,
//              n x 2 float64 settlements)
//   B-16  int32 length of the whole extension (E..B)
//   B-12  uint32 CRC-32 of the bytes from E up to here
//   B-8   "mycycles"
// Everything little-endian, no padding; B is the scene block's offset.

#include <QByteArray>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Cycles.h"
#include "core/Figures.h"

inline constexpr std::string_view kCyclesMark = "mycycles";
inline constexpr std::size_t kCyclesTrailerSize = 4 + 4 + kCyclesMark.size();
inline constexpr std::size_t kCyclesHeaderSize = 5 * 4 + 8;
inline constexpr std::int32_t kCyclesVersion = 1;

// The extension as stored: every cycle, and where its figures were, so that they can be found
// again in a block that another program saved.
struct StoredCycles {
  std::vector<std::array<std::int32_t, 2>> circlePlaces;
  std::vector<std::array<std::int32_t, 4>> linePlaces;
  Cycles cycles;  // rows as many as the places
};

// Bytes of the extension. The current cycle's values are taken from the figures.
std::uint64_t CyclesExtensionSize(const Cycles& cycles, std::span<const TLine> lines,
                                  std::span<const TCircle> circles);
void AppendCyclesExtension(QByteArray& out, const Cycles& cycles, std::span<const TLine> lines,
                           std::span<const TCircle> circles);

// What was found before the block.
struct CyclesFound {
  // Where the extension starts, i.e. where the picture part ends; the block offset when there
  // is none.
  std::size_t pictureEnd = 0;
  std::optional<StoredCycles> stored;
  // Set when an extension is there but cannot be read: why.
  std::string damage;
  // The extension was found behind an older block: the file was saved again by a program that
  // kept the older project whole as its picture part.
  bool behindOlderBlock = false;
};

// Looks for the extension that ends at blockOffset, or, when the bytes before the block are
// themselves a project, before that project's block (a few levels deep). Every count is
// checked against the bytes before anything is sized by it.
CyclesFound FindCyclesExtension(std::string_view file, std::int32_t blockOffset);

// The cycles for the figures of a block: each figure takes the row stored for a figure at the
// same place (in order, when several share it), a figure without one gets values not set in
// every cycle, and the block's values win for the current cycle. `mismatch` tells whether
// anything had to be taken so: the figures or the current values differ from what the
// extension stored.
Cycles MatchCycles(const StoredCycles& stored, std::span<const TLine> lines,
                   std::span<const TCircle> circles, bool& mismatch);

// CRC-32 (the polynomial of zip and PNG).
std::uint32_t Crc32(std::string_view bytes);
