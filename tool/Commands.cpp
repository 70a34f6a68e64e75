#include "tool/Commands.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "core/MessageText.h"
#include "core/PictureCodecs.h"
#include "core/SafeSave.h"
#include "core/SystemReason.h"
#include "tool/BmpStrips.h"
#include "tool/Json.h"
#include "tool/PlanCsv.h"
#include "tool/PlanRender.h"
#include "tool/SceneJson.h"
#include "tool/ToolError.h"

namespace {

// A scene JSON larger than this is refused before it is read: the parsed form takes several
// times the text, and no real scene comes near it.
constexpr qint64 kMaxSceneJsonBytes = qint64{256} << 20;

std::string CannotOpen(const QString& path, const std::string& reason) {
  return "Не удалось открыть " + Quoted(path) + ": " + reason;
}

std::string CannotWrite(const QString& path, const std::string& reason) {
  return "Не удалось записать " + Quoted(path) + ": " + reason;
}

std::string BadScene(const QString& path, const std::string& reason) {
  return "Не удалось прочитать сцену " + Quoted(path) + ": " + reason;
}

std::string ReadReason(const QFile& f) {
  return SystemReasonText(f.errorString(), FileAccess::Read).toStdString();
}

// Opens `path` for reading to learn early, with the system's reason, that it cannot be read.
void CheckReadable(const QString& path) {
  if (QFileInfo(path).isDir()) throw ToolError(CannotOpen(path, "это папка, а не файл"));
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw ToolError(CannotOpen(path, ReadReason(f)));
}

void PrintOut(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    throw ToolError("Не удалось вывести результат: " +
                    SystemReason(errno, FileAccess::Write).toStdString());
  }
}

void Warn(const std::string& text) {
  const std::string line = "settlemark-tool: предупреждение: " + OneLine(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

// The core's messages name the file already.
void WarnAboutPicture(const ProjectReadReport& r) {
  if (r.pictureError) Warn(*r.pictureError + " (сцена прочитана без неё)");
}

// The program's crash-safe save as a device for the writers that stream their bytes.
class SafeSaveDevice final : public QIODevice {
 public:
  explicit SafeSaveDevice(const QString& path) : file_(path) { open(QIODevice::WriteOnly); }
  std::optional<OwnershipChange> Commit() { return file_.Commit(); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    try {
      file_.Write(data, static_cast<std::size_t>(size));
    } catch (const SaveFailure& e) {
      setErrorString(QString::fromUtf8(e.what()));
      return -1;
    }
    return size;
  }

 private:
  SafeSaveFile file_;
};

}  // namespace

void WarnAboutOwnership(const QString& path, const std::optional<OwnershipChange>& change) {
  if (!change) return;
  std::string lost;
  if (change->ownerChanged) lost = "его владельцем теперь стали вы, а не " + change->oldOwner;
  if (change->groupChanged) {
    lost += (lost.empty() ? "" : "; ") + std::string("его группа теперь ваша, а не ") +
            change->oldGroup;
  }
  Warn("файл " + Quoted(path) + " сохранён, но " + lost +
       ". Права на чтение и запись остались прежними");
}

std::string Quoted(const QString& path) { return QuotedPathUtf8(path); }

ProjectReadReport ReadProjectForTool(const QString& path, Scene& s, PictureReading reading) {
  CheckReadable(path);
  NoProjectView view;
  ProjectReadReport r = s.ReadProjectFile(path, view, reading);
  if (r.projectError) throw ToolError(*r.projectError);
  if (r.pictureError && !r.sceneRead) throw ToolError(*r.pictureError);
  return r;
}

void CommandDump(const QString& file) {
  Scene s;
  // The picture's kind and size are all that is printed of it: its pixels are never decoded.
  const ProjectReadReport r = ReadProjectForTool(file, s, PictureReading::HeaderOnly);
  WarnAboutPicture(r);
  PrintOut(SceneToJson(s, r.pictureHeader, r.sceneRead ? r.blockOffset : std::nullopt));
}

void CommandHistory(const QString& file) {
  Scene s;
  WarnAboutPicture(ReadProjectForTool(file, s, PictureReading::HeaderOnly));
  PrintOut(HistoryCsv(s));
}

void CommandCsv(const QString& file) {
  Scene s;
  WarnAboutPicture(ReadProjectForTool(file, s, PictureReading::HeaderOnly));
  PrintOut(PlanCsv(s));
}

void CommandRender(const QString& file, const QString& out) {
  Scene s;
  const ProjectReadReport r = ReadProjectForTool(file, s, PictureReading::Decode);
  // A drawing without its plan would pass for the real thing in a report: refuse it.
  if (r.pictureError) throw ToolError(*r.pictureError);
  // The output is opened before the drawing, so that a bad name fails fast; an existing file
  // is replaced only by a complete one, and a failure on the way leaves it as it was.
  std::optional<SafeSaveDevice> f;
  try {
    f.emplace(out);
  } catch (const SaveFailure& e) {
    throw ToolError(CannotWrite(out, e.what()));
  }
  const QImage surface = RenderPlan(s, RenderPath::Direct);
  s.picture->Clear();  // the decoded picture, when the surface did not take it over
  std::optional<OwnershipChange> change;
  try {
    if (IsBmpName(out)) {
      WriteBmpInStrips(surface, *f);
    } else {
      const QByteArray jpeg = EncodeJpeg(surface, 100);
      if (f->write(jpeg) != jpeg.size()) throw ToolError(f->errorString().toStdString());
    }
    change = f->Commit();
  } catch (const std::exception& e) {
    throw ToolError(CannotWrite(out, e.what()));
  }
  WarnAboutOwnership(out, change);
}

void CommandMake(const QString& sceneJson, const QString& picture, const QString& out) {
  CheckReadable(sceneJson);
  QFile f(sceneJson);
  if (!f.open(QIODevice::ReadOnly)) {
    throw ToolError(CannotOpen(sceneJson, ReadReason(f)));
  }
  // Read with a bound rather than trusting the size: the name may be a pipe.
  const bool tooLarge = f.size() > kMaxSceneJsonBytes;
  const QByteArray text = tooLarge ? QByteArray() : f.read(kMaxSceneJsonBytes + 1);
  if (tooLarge || text.size() > kMaxSceneJsonBytes) {
    throw ToolError(BadScene(sceneJson, "файл больше " + std::to_string(kMaxSceneJsonBytes >> 20) +
                                            " МБ, для сцены это слишком много"));
  }
  if (f.error() != QFileDevice::NoError) {
    throw ToolError(CannotOpen(sceneJson, ReadReason(f)));
  }

  Scene s;
  try {
    SceneFromJson(
        json::Parse(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))), s);
  } catch (const json::ParseError& e) {
    throw ToolError(BadScene(sceneJson, e.what()));
  } catch (const ToolError& e) {
    throw ToolError(BadScene(sceneJson, e.what()));
  }

  if (picture != QStringLiteral("-")) {
    CheckReadable(picture);
    try {
      s.picture->LoadFromFile(picture);
    } catch (const PictureError& e) {
      throw ToolError(e.what());  // names the file
    }
  }

  std::optional<OwnershipChange> change;
  try {
    change = s.WriteProjectFile(out);
  } catch (const ProjectError& e) {
    throw ToolError(e.what());
  }
  WarnAboutOwnership(out, change);
}
