#pragma once
// Writing a large drawing as BMP without holding the whole file in memory.

#include <QIODevice>
#include <QImage>
#include <cstddef>

// Writes the very bytes EncodeBmp(image) gives, encoding the picture in strips of about
// `stripBytes` of pixels each. Throws PictureError when the picture cannot be encoded and
// ToolError when the device refuses a write.
void WriteBmpInStrips(const QImage& image, QIODevice& out, std::size_t stripBytes = 4u << 20);

// Writes all `size` bytes or throws ToolError with the device's reason for stopping.
void WriteFully(QIODevice& out, const char* data, qint64 size);
