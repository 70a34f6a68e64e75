#pragma once
// The scene: three figure lists, the background picture and the eight settings.

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/Canvas.h"
#include "core/Cycles.h"
#include "core/Figures.h"
#include "core/Picture.h"
#include "core/ProjectFile.h"
#include "core/SafeSave.h"
#include "core/SceneSettings.h"

class Scene {
 public:
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  int cursorSize = kDefaultSettings.cursorSize;
  int actionType = kDefaultSettings.actionType;
  TColor cursorColor = kDefaultSettings.cursorColor;
  int offsetY = kDefaultSettings.offsetY;
  int offsetX = kDefaultSettings.offsetX;
  double maxSettlement = kDefaultSettings.maxSettlement;
  double maxSettlementDiff = kDefaultSettings.maxSettlementDiff;
  double unitLength = kDefaultSettings.unitLength;

  std::vector<TLine> lines;
  std::vector<TCircle> circles;
  std::vector<TOurLabel> labels;

  // Every measurement cycle; the figures hold the current one's values.
  Cycles cycles;

  std::unique_ptr<Picture> picture;

  // Paints the whole scene; the scale bar and its text only when withScale is 1.
  void Render(Canvas& canvas, int withScale) const;

  // The line or circle under picture point (px, py): lines first, then circles, lowest index
  // first. Returns 1 and sets index and kind (HitKind.h) when found; 0 otherwise.
  int HitTest(int px, int py, int& index, int& kind) const;

  void AddLine(TLine line);
  void AddCircle(TCircle circle);
  void AddLabel(TOurLabel label);

  // The figures, cycles and settings, copied.
  SceneData Data() const;

  // Writes the picture, the scene block and the tail. The old file is replaced only when every
  // byte was written; throws ProjectError otherwise. Returns what could not be kept of the old
  // file's owner and group.
  std::optional<OwnershipChange> WriteProjectFile(const QString& path) const;
  // Replaces picture, figures and (when the file carries a scene) settings, and refreshes the
  // view; a file that is neither a picture nor a project with a readable scene changes nothing.
  // Never throws; problems come back in the report.
  ProjectReadReport ReadProjectFile(const QString& path, ProjectView& view,
                                    PictureReading reading = PictureReading::Decode);
  // The same for a project's bytes already in memory; `path` names them in messages. With
  // PictureReading::HeaderOnly, `bytes` must outlive the read.
  ProjectReadReport ReadProjectBytes(const QString& path, const QByteArray& bytes,
                                     ProjectView& view,
                                     PictureReading reading = PictureReading::Decode);
};
