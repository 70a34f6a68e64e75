// Any bytes as a recovery copy: the header parser, then what a restore does with the scene
// data (find its block, join it behind a picture and read the joined project).

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "core/ProjectFile.h"
#include "core/RecoveryCopy.h"
#include "core/Scene.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  RecoveryHeader header;
  std::size_t offset = 0;
  if (!ParseRecoveryHeader(file, size, header, offset).empty()) return 0;
  if (offset > size || header.lines < 0 || header.circles < 0 || header.labels < 0) std::abort();
  const QByteArray sceneData(file.data() + offset, static_cast<qsizetype>(size - offset));
  const QByteArray joined = JoinPictureAndSceneData(QByteArray("BM"), sceneData);
  if (!joined.isEmpty() && joined.size() != sceneData.size() + 2) std::abort();
  Scene target;
  NoProjectView view;
  target.ReadProjectBytes(QStringLiteral("copy"), sceneData, view);
  (void)PicturePartOfFile(sceneData);
  return 0;
}
