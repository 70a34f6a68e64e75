#pragma once
// The four commands of settlemark-tool. Each writes its result to the standard output or to
// OUT, warnings to stderr, and throws ToolError to end with a failure.

#include <QString>
#include <optional>
#include <string>

#include "core/SafeSave.h"
#include "core/Scene.h"

// Reads a project or plain picture into `s` for the commands that only look at it. A file that
// cannot be opened, a damaged scene block, or a file that is neither a picture nor a project is
// a ToolError. A picture that does not decode under a valid scene block is not: the report
// carries it and `s` has no picture. With PictureReading::HeaderOnly the report carries the
// picture's kind and size and `s` has no picture either.
ProjectReadReport ReadProjectForTool(const QString& path, Scene& s, PictureReading reading);

void CommandDump(const QString& file);
void CommandCsv(const QString& file);
// One CSV row per point and cycle: point,cycle,date,settlement,change,rate.
void CommandHistory(const QString& file);
// Needs a QGuiApplication (fonts) for the scale text and the labels.
void CommandRender(const QString& file, const QString& out);
void CommandMake(const QString& sceneJson, const QString& picture, const QString& out);

// Warns when a save of `path` could not keep the owner or group of the file it replaced.
void WarnAboutOwnership(const QString& path, const std::optional<OwnershipChange>& change);

// A file name as the messages show it, in «» quotes.
std::string Quoted(const QString& path);
