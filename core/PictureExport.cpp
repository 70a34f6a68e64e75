#include "core/PictureExport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <new>
#include <string>

#include "core/MessageText.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"
#include "core/SafeSave.h"

namespace {

PictureError SaveError(const QString& path, const std::string& reason) {
  return PictureError("Не удалось сохранить картинку " + QuotedPathUtf8(path) + ": " + reason);
}

}  // namespace

std::optional<OwnershipChange> WritePictureFile(const QString& path, const QImage& image) {
  // A view zoomed down to nothing has no pixels; neither format can hold that, and an empty
  // file in place of the old one would help nobody.
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
    throw SaveError(path, "в области картинки нет ни одного пикселя");
  }
  QByteArray bytes;
  try {
    bytes = IsBmpName(path) ? EncodeBmp(image) : EncodeJpeg(image, 100);
  } catch (const PictureError& e) {
    throw SaveError(path, e.what());
  } catch (const std::bad_alloc&) {
    throw SaveError(path, "не хватает памяти");
  }
  const QByteArrayView parts[] = {bytes};
  try {
    return SaveFileAtomically(path, parts);
  } catch (const SaveFailure& e) {
    throw SaveError(path, e.what());
  }
}
