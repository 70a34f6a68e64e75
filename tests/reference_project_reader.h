#pragma once
// The project reading path of the release before measurement cycles, kept as it was: the tail,
// the block that must end exactly at the tail, the picture decoded from the whole file (a JPEG
// keeping every byte as its source), and the check that calls a picture with bytes behind its
// data and no tail a project cut short. Files written now are opened through it to show that
// that release opens them as ordinary projects, without a message. Its writer is kept too, to
// save such a file again as that release would.

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Figures.h"
#include "core/LittleEndian.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"
#include "core/SceneSettings.h"

namespace reference {

struct Read {
  std::vector<TLine> lines;
  std::vector<TCircle> circles;
  std::vector<TOurLabel> labels;
  SceneSettings settings;
  bool sceneRead = false;
  Picture::Kind pictureKind = Picture::Kind::None;
  int width = 0;
  int height = 0;
  // The bytes a save writes back as the picture part: a JPEG's whole source file, the
  // undecoded part of a picture that failed; empty for a bitmap (it is encoded anew).
  QByteArray keptPicturePart;
  QImage image;
  // Every message the window would show after the open.
  std::vector<std::string> messages;
};

inline std::optional<std::int32_t> Tail(std::string_view f) {
  if (f.size() < 15 || f.substr(f.size() - 11) != "my picture.") return std::nullopt;
  return le::GetI32(f.data() + f.size() - 15);
}

// Empty on success.
inline std::string Block(std::string_view f, std::int32_t b, Read& out) {
  const std::size_t end = f.size() - 15;
  if (b < 0 || static_cast<std::size_t>(b) > end) return "offset";
  le::Reader r(f.substr(static_cast<std::size_t>(b), end - static_cast<std::size_t>(b)));
  std::int32_t first = 0, n = 0, m = 0, k = 0;
  if (!r.I32(first) || !r.I32(n) || n < 0 || static_cast<std::size_t>(n) > r.remaining() / 40) {
    return "lines";
  }
  std::string_view run;
  r.Bytes(40 * static_cast<std::size_t>(n), run);
  out.lines.resize(static_cast<std::size_t>(n));
  if (n > 0) std::memcpy(out.lines.data(), run.data(), run.size());
  if (!r.I32(m) || m < 0 || static_cast<std::size_t>(m) > r.remaining() / 24) return "circles";
  r.Bytes(24 * static_cast<std::size_t>(m), run);
  out.circles.resize(static_cast<std::size_t>(m));
  if (m > 0) std::memcpy(out.circles.data(), run.data(), run.size());
  if (!r.I32(k) || k < 0 || static_cast<std::size_t>(k) > r.remaining() / 20) return "labels";
  for (std::int32_t i = 0; i < k; ++i) {
    TOurLabel l;
    std::int32_t length = 0;
    std::string_view text;
    if (!r.I32(length) || length < 0 || !r.Bytes(static_cast<std::size_t>(length), text) ||
        !r.I32(l.x) || !r.I32(l.y) || !r.I32(l.size) || !r.I32(l.color)) {
      return "label";
    }
    l.text.assign(text);
    out.labels.push_back(l);
  }
  SceneSettings& s = out.settings;
  if (!r.I32(s.cursorSize) || !r.I32(s.actionType) || !r.I32(s.cursorColor) || !r.I32(s.offsetY) ||
      !r.I32(s.offsetX) || !r.F64(s.maxSettlement) || !r.F64(s.maxSettlementDiff) ||
      !r.F64(s.unitLength)) {
    return "settings";
  }
  return r.remaining() == 0 ? std::string() : "left over";
}

// Where the picture's own data ends (JPEG markers, BMP rows), as the cut-short check saw it.
inline std::optional<std::size_t> DataEnd(std::string_view s) {
  const auto byte = [&s](std::size_t at) { return static_cast<unsigned char>(s[at]); };
  if (s.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xD8) {
    std::size_t at = 2;
    while (at < s.size()) {
      if (byte(at) != 0xFF) return std::nullopt;
      while (at < s.size() && byte(at) == 0xFF) ++at;
      if (at >= s.size()) return std::nullopt;
      const unsigned marker = byte(at++);
      if (marker == 0xD9) return at;
      if (marker == 0x00 || marker == 0xD8) return std::nullopt;
      if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
      if (at + 2 > s.size()) return std::nullopt;
      const std::size_t length = (byte(at) << 8) | byte(at + 1);
      if (length < 2 || length > s.size() - at) return std::nullopt;
      at += length;
      if (marker != 0xDA) continue;
      while (at + 1 < s.size() && !(byte(at) == 0xFF && byte(at + 1) != 0x00 &&
                                    !(byte(at + 1) >= 0xD0 && byte(at + 1) <= 0xD7))) {
        ++at;
      }
      if (at + 1 >= s.size()) return std::nullopt;
    }
    return std::nullopt;
  }
  if (s.size() >= 54 && s[0] == 'B' && s[1] == 'M') {
    const char* p = s.data();
    const std::int64_t width = le::GetI32(p + 18);
    const std::int64_t height = std::abs(std::int64_t{le::GetI32(p + 22)});
    const std::uint32_t bits = le::GetU16(p + 28);
    if (le::GetU32(p + 30) != 0 || width <= 0 || bits == 0) return std::nullopt;
    const std::uint64_t end =
        le::GetU32(p + 10) + static_cast<std::uint64_t>((width * bits + 31) / 32 * 4 * height);
    return static_cast<std::size_t>(std::min<std::uint64_t>(end, s.size()));
  }
  return std::nullopt;
}

inline Read Open(const QByteArray& bytes) {
  Read out;
  const std::string_view f(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  const std::optional<std::int32_t> b = Tail(f);
  Read block;
  const std::string damage = b ? Block(f, *b, block) : std::string();
  const auto decode = [&out, &bytes]() -> bool {
    try {
      if (DecoderForContent(bytes) == PictureCodec::Jpeg) {
        out.image = DecodeJpeg(bytes);
        out.pictureKind = Picture::Kind::Jpeg;
        out.keptPicturePart = bytes;
      } else if (DecoderForContent(bytes) == PictureCodec::Bmp) {
        out.image = DecodeBmp(bytes);
        out.pictureKind = Picture::Kind::Bitmap;
      } else {
        return false;
      }
      out.width = out.image.width();
      out.height = out.image.height();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  if (b && damage.empty()) {
    if (*b != 0 && !decode()) {
      out.keptPicturePart = bytes.left(*b);
      out.messages.push_back("the picture cannot be opened");
    }
  } else if (!decode()) {
    out.messages.push_back("not opened");
    return out;
  }
  if (!b) {
    const std::optional<std::size_t> end = DataEnd(f);
    if (end && std::any_of(f.begin() + static_cast<std::ptrdiff_t>(*end), f.end(),
                           [](char c) { return c != '\0'; })) {
      out.messages.push_back("looks cut short");
    }
    return out;
  }
  if (!damage.empty()) {
    out.messages.push_back("the project data is damaged");
    return out;
  }
  out.lines = std::move(block.lines);
  out.circles = std::move(block.circles);
  out.labels = std::move(block.labels);
  out.settings = block.settings;
  out.sceneRead = true;
  return out;
}

// What that release wrote when saving what it read again (under a JPEG name for a JPEG, a BMP
// name for a bitmap), with the figures possibly changed in between.
inline QByteArray SaveAgain(const Read& r) {
  QByteArray out = r.keptPicturePart;
  if (out.isEmpty() && r.pictureKind == Picture::Kind::Bitmap) out = EncodeBmp(r.image);
  const auto b = static_cast<std::int32_t>(out.size());
  const auto i32 = [&out](std::int32_t v) {
    char p[4];
    le::PutI32(p, v);
    out.append(p, 4);
  };
  const auto f64 = [&out](double v) {
    char p[8];
    le::PutF64(p, v);
    out.append(p, 8);
  };
  i32(r.settings.cursorSize);
  i32(static_cast<std::int32_t>(r.lines.size()));
  out.append(reinterpret_cast<const char*>(r.lines.data()),
             static_cast<qsizetype>(40 * r.lines.size()));
  i32(static_cast<std::int32_t>(r.circles.size()));
  out.append(reinterpret_cast<const char*>(r.circles.data()),
             static_cast<qsizetype>(24 * r.circles.size()));
  i32(static_cast<std::int32_t>(r.labels.size()));
  for (const TOurLabel& l : r.labels) {
    i32(static_cast<std::int32_t>(l.text.size()));
    out.append(l.text.data(), static_cast<qsizetype>(l.text.size()));
    i32(l.x), i32(l.y), i32(l.size), i32(l.color);
  }
  const SceneSettings& s = r.settings;
  i32(s.cursorSize), i32(s.actionType), i32(s.cursorColor), i32(s.offsetY), i32(s.offsetX);
  f64(s.maxSettlement), f64(s.maxSettlementDiff), f64(s.unitLength);
  i32(b);
  out.append("my picture.", 11);
  return out;
}

}  // namespace reference
