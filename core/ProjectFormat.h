#pragma once
// The bytes of a project file behind its picture part: the scene block and the 15-byte tail
// that names where the block starts. Pure functions over memory, shared by the scene's reader
// and writer, the command-line tool and the fuzzer.
//
//   block: int32 cursorSize, int32 n, n line records (40 bytes), int32 m, m circle records
//          (24 bytes), int32 k, k label records (int32 L, L text bytes, int32 x, y, size,
//          color), then int32 cursorSize, actionType, cursorColor, offsetY, offsetX and
//          float64 maxSettlement, maxSettlementDiff, unitLength
//   tail:  int32 block offset, "my picture."
// Everything little-endian, no padding.

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Figures.h"
#include "core/SceneSettings.h"

inline constexpr std::string_view kProjectMark = "my picture.";
inline constexpr std::size_t kProjectTailSize = 4 + kProjectMark.size();
inline constexpr std::size_t kLineRecordSize = 40;
inline constexpr std::size_t kCircleRecordSize = 24;
// A label record without its text.
inline constexpr std::size_t kLabelRecordSize = 20;
inline constexpr std::size_t kSettingsSize = 5 * 4 + 3 * 8;
// The block of a scene without figures.
inline constexpr std::size_t kEmptySceneBlockSize = 4 + 3 * 4 + kSettingsSize;

struct SceneFigures {
  std::span<const TLine> lines;
  std::span<const TCircle> circles;
  std::span<const TOurLabel> labels;
};

// A parsed block.
struct SceneBlock {
  std::int32_t firstCursorSize = 0;  // the copy at the start of the block; the settings win
  std::vector<TLine> lines;
  std::vector<TCircle> circles;
  std::vector<TOurLabel> labels;
  SceneSettings settings;
};

// Bytes of the block for these figures.
std::uint64_t SceneBlockSize(const SceneFigures& figures);
// Appends the block. Throws std::length_error for a label text of 2 GiB or more.
void AppendSceneBlock(QByteArray& out, const SceneFigures& figures, const SceneSettings& settings);
// Appends the tail naming the block at blockOffset.
void AppendProjectTail(QByteArray& out, std::int32_t blockOffset);

// The block offset that the tail at the end of `file` names; nullopt when the file is too short
// for a tail or its last 11 bytes are not exactly "my picture.".
std::optional<std::int32_t> FindProjectTail(std::string_view file);

// Parses the block that starts at blockOffset and must end exactly where the tail begins.
// Every count is checked against the bytes that remain before anything is sized by it. Returns
// an empty string on success; otherwise why the block is refused, and `out` holds nothing of
// it.
std::string ParseSceneBlock(std::string_view file, std::int32_t blockOffset, SceneBlock& out);
