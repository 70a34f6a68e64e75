#pragma once
// What saving and opening a project file (ProjectFile.cpp) tells its caller and asks of the window
// that shows the scene. The bytes themselves are in ProjectFormat.h.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Cycles.h"
#include "core/Figures.h"
#include "core/Picture.h"
#include "core/PictureInBackground.h"
#include "core/SceneSettings.h"

// A project could not be written; the message names the file and the system's reason.
class ProjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The settings as the fields of the windows show them after a project has been read.
struct SettingsTexts {
  QString cursorSize;
  QString cursorColor;
  QString maxSettlement;
  QString maxSettlementDiff;
  QString unitLength;
};

// What reading a project asks of the window that shows the scene: the tables, the tool group
// and the settings fields. The main window implements it.
class ProjectView {
 public:
  virtual ~ProjectView() = default;
  // Empty the circles, lines and labels tables (in that order) down to their header rows.
  virtual void ClearTables() = 0;
  virtual void AddLineRow(const TLine& line) = 0;
  virtual void AddCircleRow(const TCircle& circle) = 0;
  virtual void AddLabelRow(const TOurLabel& label) = 0;
  // Select item `itemIndex` (already limited to -1..4) of the tool group and apply it.
  virtual void SelectTool(int itemIndex) = 0;
  // Show the settings in their fields, in the order cursorSize, cursorColor, maxSettlement,
  // maxSettlementDiff, unitLength; each field whose text changes runs its change handler.
  virtual void ShowSettings(const SettingsTexts& texts) = 0;
  // Re-evaluate the circles against the maximum allowed settlement, and redraw.
  virtual void ReevaluateCircles() = 0;
  // Whether a JPEG picture is to be decoded in the background (PictureInBackground.h), and
  // how; none decodes it at once.
  virtual std::optional<BackgroundDecodeRequest> BackgroundDecode() { return std::nullopt; }
};

// The view of a project read without any window (scripts, benchmarks): there are no tables or
// fields to refresh.
class NoProjectView final : public ProjectView {
 public:
  void ClearTables() override {}
  void AddLineRow(const TLine&) override {}
  void AddCircleRow(const TCircle&) override {}
  void AddLabelRow(const TOurLabel&) override {}
  void SelectTool(int) override {}
  void ShowSettings(const SettingsTexts&) override {}
  void ReevaluateCircles() override {}
};

// Why a file was not opened at all.
enum class OpenRefusal {
  Folder,        // the name is a folder
  NoPermission,  // the file may not be read
  Unreadable,    // reading it failed for another reason
  NotAPicture,   // its bytes are neither a picture that decodes nor a project whose scene reads
};

// What a read met that the user should hear about. Reading never throws.
struct ProjectReadReport {
  // The file was not opened: the scene, the view and the settings are exactly as they were
  // (pictureError tells the reason in the system's words).
  std::optional<OpenRefusal> refused;
  // The picture could not be read or decoded; the scene has an empty picture.
  std::optional<std::string> pictureError;
  // The file had a project tail but its scene block is damaged: no figures were taken and the
  // settings kept their values.
  std::optional<std::string> projectError;
  // The project's cycles extension is damaged: no cycle was taken but the current one, which
  // the scene block holds. Why.
  std::optional<std::string> cyclesError;
  // The cycles were stored for other figures or values than the block holds (the file was
  // saved again by a program that does not keep cycles): the block's values were taken for
  // the current cycle.
  std::optional<std::string> cyclesNote;
  // A valid scene block was read.
  bool sceneRead = false;
  // The file does not exist (pictureError says so too). Opening a new name is how a user
  // starts afresh, so the window says nothing about it.
  bool fileMissing = false;
  // B, the offset of the scene block named by the file's project tail; none for a plain
  // picture (also when the block turned out damaged, B is still reported).
  std::optional<std::int64_t> blockOffset;
  // A plain picture with bytes behind its own data that are no valid project tail: most
  // likely a project whose end was lost, whose figures cannot be read.
  bool looksCutShort = false;
  // The kind and size of the picture read; kind None when there is none or it failed.
  PictureHeader pictureHeader;
};

// Whether the file at `path` ends with a project tail that names a place inside it, i.e. a
// flat picture written over it would lose a scene. False when it cannot be read.
bool FileEndsWithProjectTail(const QString& path);

// How a read takes the picture: decoded, or only its header (kind and size) for readers that
// need no pixels. With the header only, the scene's picture is left without a graphic.
enum class PictureReading { Decode, HeaderOnly };

// What a project holds besides its picture, as plain values that another thread may write out.
struct SceneData {
  std::vector<TLine> lines;
  std::vector<TCircle> circles;
  std::vector<TOurLabel> labels;
  Cycles cycles;
  SceneSettings settings;
};

// The picture as the project's first part. Under a name ending in "BMP" a bitmap is written as
// BMP; under any other name as JPEG at quality 100. A JPEG is written as the bytes it came
// from under either name, and so are the bytes of a picture that could not be decoded; no
// picture at all writes nothing: the file then starts with the scene block.
QByteArray ProjectPicturePart(const Picture& picture, bool bmpName);
// What follows a picture part of `picturePartSize` bytes in a project: the cycles (when there
// are any or were), the scene block and the tail. Throws std::length_error when the block
// would start beyond what the tail can name, or a label text is 2 GiB or more.
QByteArray ProjectSceneData(qsizetype picturePartSize, const SceneData& scene);
