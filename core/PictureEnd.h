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

// Where the entropy-coded data of a JPEG scan that begins at `from` ends: at the FF of its first
// marker but a restart marker (stuffed FF 00 bytes are data), or at `size` when no marker ends
// it before the last byte.
std::size_t EntropyCodedDataEnd(const unsigned char* p, std::size_t from, std::size_t size);
