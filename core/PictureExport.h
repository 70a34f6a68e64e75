#pragma once
// A flat picture file of a drawn view: nothing but the pixels, no scene.

#include <QImage>
#include <QString>
#include <optional>

#include "core/SafeSave.h"

// Writes `image` to `path`, as BMP when the last three characters of the name are "BMP" in any
// case and as JPEG at quality 100 otherwise. An existing file is replaced only by a complete
// new one. Throws PictureError naming the file and the reason; the file is then untouched.
// Returns what could not be kept of the old file's owner and group.
std::optional<OwnershipChange> WritePictureFile(const QString& path, const QImage& image);
