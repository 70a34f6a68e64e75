#pragma once
// The scene as the JSON document of `dump` and `make`: the settings under the scene's field
// names, the three figure lists with the records' field names, the picture's kind and size,
// and the offset of the scene block.

#include <cstdint>
#include <optional>
#include <string>

#include "core/Scene.h"
#include "tool/Json.h"

// The document `dump` prints (UTF-8, ends with a line break). Reals are written in their
// shortest exact form; a real that is not finite (only a damaged or foreign file holds one)
// is written as null, which `make` refuses. `picture` is the kind and size shown.
std::string SceneToJson(const Scene& s, const PictureHeader& picture,
                        std::optional<std::int64_t> blockOffset);

// Takes the settings and figures of a document that `SceneToJson` could have printed into
// `s`; "picture" and "blockOffset" are accepted and ignored. Every key is required, no other
// key is allowed. Throws ToolError naming the offending key, e.g. "lines[2].x1: ...".
void SceneFromJson(const json::Value& root, Scene& s);
