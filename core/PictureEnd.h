#pragma once
// Where a picture file's own data ends, for telling a plain picture from one with something
// behind it.

#include <cstddef>
#include <optional>
#include <string_view>

// The offset just past the picture's own data: past the end-of-image marker of a JPEG, past
// the pixel rows (and an embedded colour profile behind them) of a BMP. nullopt when the data
// is neither, or when its structure does not say where it ends.
std::optional<std::size_t> PictureDataEnd(std::string_view file);
