/*
 * Turns a scene's figures and settings into the block behind a project's picture, and reads such a
 * block back. Writing computes the size of the whole block first, grows the buffer once and fills
 * it through a moving pointer. Reading looks for the tail, takes the offset it names and walks the
 * same fields in the same order, stopping with a reason at the first one that does not fit. The
 * two walks mirror each other, so a change to one field order needs the same change in the other.
 */
#include "core/ProjectFormat.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/LittleEndian.h"

namespace {

// Lines and circles travel as one run of records whose memory is already the file's layout
// (Figures.h asserts the records have no padding), so a run is one copy. A big-endian host
// would need every field converted; the build stops there rather than take an untested path.
static_assert(std::endian::native == std::endian::little,
              "project records are copied as they lie in memory, which needs a little-endian host");

// Returns the place just behind the records, where the caller puts its next field.
template <typename Record>
char* PutRecords(char* p, std::span<const Record> records) {
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!records.empty()) std::memcpy(p, records.data(), records.size_bytes());
  return p + records.size_bytes();
}

// `records` must already be sized so that its memory is exactly as long as `bytes`; the parser
// gets both from the same count.
template <typename Record>
void GetRecords(std::string_view bytes, std::vector<Record>& records) {
  if (!records.empty()) std::memcpy(records.data(), bytes.data(), bytes.size());
}

std::string Num(std::int64_t v) { return std::to_string(v); }

}  // namespace

// One line, no circles and a label of 5 bytes give 60 + 40 + 20 + 5 = 125. AppendSceneBlock grows
// its buffer by this number and then writes without further checks, so a field added there has to
// be counted here too.
std::uint64_t SceneBlockSize(const SceneFigures& figures) {
  std::uint64_t size = kEmptySceneBlockSize +
                       std::uint64_t{kLineRecordSize} * figures.lines.size() +
                       std::uint64_t{kCircleRecordSize} * figures.circles.size();
  for (const TOurLabel& label : figures.labels) size += kLabelRecordSize + label.text.size();
  return size;
}

void AppendSceneBlock(QByteArray& out, const SceneFigures& figures, const SceneSettings& settings) {
  // Checked before the buffer grows, so that a throw leaves `out` as it was. It also makes the
  // narrowing of each length to int32 below lossless.
  for (const TOurLabel& label : figures.labels) {
    if (label.text.size() > std::size_t{std::numeric_limits<std::int32_t>::max()}) {
      throw std::length_error("текст надписи слишком длинный, чтобы его сохранить");
    }
  }
  const qsizetype start = out.size();
  out.resize(start + static_cast<qsizetype>(SceneBlockSize(figures)));
  // Taken after the resize, which may move the buffer.
  char* p = out.data() + start;

  le::PutI32(p, settings.cursorSize);
  le::PutI32(p + 4, static_cast<std::int32_t>(figures.lines.size()));
  p = PutRecords(p + 8, figures.lines);
  le::PutI32(p, static_cast<std::int32_t>(figures.circles.size()));
  p = PutRecords(p + 4, figures.circles);
  le::PutI32(p, static_cast<std::int32_t>(figures.labels.size()));
  p += 4;
  for (const TOurLabel& label : figures.labels) {
    const auto length = static_cast<std::int32_t>(label.text.size());
    le::PutI32(p, length);
    if (length > 0) std::memcpy(p + 4, label.text.data(), label.text.size());
    p += 4 + length;
    le::PutI32(p, label.x);
    le::PutI32(p + 4, label.y);
    le::PutI32(p + 8, label.size);
    le::PutI32(p + 12, label.color);
    p += 16;
  }
  // offsetY goes before offsetX; both are int32, so swapping them on one side only would still
  // parse and silently exchange the values.
  le::PutI32(p, settings.cursorSize);
  le::PutI32(p + 4, settings.actionType);
  le::PutI32(p + 8, settings.cursorColor);
  le::PutI32(p + 12, settings.offsetY);
  le::PutI32(p + 16, settings.offsetX);
  le::PutF64(p + 20, settings.maxSettlement);
  le::PutF64(p + 28, settings.maxSettlementDiff);
  le::PutF64(p + 36, settings.unitLength);
}

void AppendProjectTail(QByteArray& out, std::int32_t blockOffset) {
  char offset[4];
  le::PutI32(offset, blockOffset);
  out.append(offset, 4);
  out.append(kProjectMark.data(), static_cast<qsizetype>(kProjectMark.size()));
}

std::optional<std::int32_t> FindProjectTail(std::string_view file) {
  if (file.size() < kProjectTailSize) return std::nullopt;
  const std::string_view tail = file.substr(file.size() - kProjectTailSize);
  // The offset takes the first 4 of the 15 bytes, the mark the other 11. The offset is returned as
  // found; ParseSceneBlock checks that it lies inside the file.
  if (tail.substr(4) != kProjectMark) return std::nullopt;
  return le::GetI32(tail.data());
}

std::string ParseSceneBlock(std::string_view file, std::int32_t blockOffset, SceneBlock& out) {
  out = SceneBlock{};
  if (file.size() < kProjectTailSize) return "файл короче метки конца проекта";
  const std::size_t blockEnd = file.size() - kProjectTailSize;
  // The sign is tested first, since a negative offset would turn into a huge size_t. An offset
  // equal to blockEnd passes, but leaves the reader nothing and fails at the first field.
  if (blockOffset < 0 || static_cast<std::size_t>(blockOffset) > blockEnd) {
    return "начало блока фигур (" + Num(blockOffset) + ") лежит вне " + Num(blockEnd) +
           " байт перед меткой конца проекта";
  }
  le::Reader r(file.substr(static_cast<std::size_t>(blockOffset),
                           blockEnd - static_cast<std::size_t>(blockOffset)));
  SceneBlock block;
  std::int32_t n = 0;
  if (!r.I32(block.firstCursorSize) || !r.I32(n)) {
    return "блок фигур обрывается перед числом линий";
  }
  if (n < 0) return "число линий отрицательно: " + Num(n);
  // Dividing what remains needs no product that could overflow: with 100 bytes left, 100 / 40 = 2,
  // so a count of 3 is refused before the resize asks for memory. After this check the run is
  // known to fit, which is why the result of Bytes is not looked at.
  if (static_cast<std::size_t>(n) > r.remaining() / kLineRecordSize) {
    return "заявлено линий: " + Num(n) + ", столько в файле не поместится";
  }
  std::string_view run;
  r.Bytes(std::size_t{kLineRecordSize} * static_cast<std::size_t>(n), run);
  block.lines.resize(static_cast<std::size_t>(n));
  GetRecords(run, block.lines);

  std::int32_t m = 0;
  if (!r.I32(m)) return "блок фигур обрывается перед числом кругов";
  if (m < 0) return "число кругов отрицательно: " + Num(m);
  if (static_cast<std::size_t>(m) > r.remaining() / kCircleRecordSize) {
    return "заявлено кругов: " + Num(m) + ", столько в файле не поместится";
  }
  r.Bytes(std::size_t{kCircleRecordSize} * static_cast<std::size_t>(m), run);
  block.circles.resize(static_cast<std::size_t>(m));
  GetRecords(run, block.circles);

  std::int32_t k = 0;
  if (!r.I32(k)) return "блок фигур обрывается перед числом надписей";
  if (k < 0) return "число надписей отрицательно: " + Num(k);
  // 20 bytes is the least a label can take, so this bounds the reserve but does not prove that the
  // texts fit; the reads in the loop are still checked one by one.
  if (static_cast<std::size_t>(k) > r.remaining() / kLabelRecordSize) {
    return "заявлено надписей: " + Num(k) + ", столько в файле не поместится";
  }
  block.labels.reserve(static_cast<std::size_t>(k));
  // Counts from 1 because the number appears in the messages.
  for (std::int32_t i = 1; i <= k; ++i) {
    TOurLabel label;
    std::int32_t length = 0;
    if (!r.I32(length)) return "блок фигур обрывается внутри надписи " + Num(i);
    if (length < 0) {
      return "у надписи " + Num(i) + " отрицательная длина текста: " + Num(length);
    }
    std::string_view text;
    if (!r.Bytes(static_cast<std::size_t>(length), text)) {
      return "текст надписи " + Num(i) + " длиной " + Num(length) + " байт не помещается в файле";
    }
    label.text.assign(text);
    if (!r.I32(label.x) || !r.I32(label.y) || !r.I32(label.size) || !r.I32(label.color)) {
      return "блок фигур обрывается внутри надписи " + Num(i);
    }
    block.labels.push_back(std::move(label));
  }

  SceneSettings& s = block.settings;
  if (!r.I32(s.cursorSize) || !r.I32(s.actionType) || !r.I32(s.cursorColor) || !r.I32(s.offsetY) ||
      !r.I32(s.offsetX) || !r.F64(s.maxSettlement) || !r.F64(s.maxSettlementDiff) ||
      !r.F64(s.unitLength)) {
    return "блок фигур обрывается внутри настроек";
  }
  // A block that reads well but ends early means that the counts or the offset do not belong to
  // this file, so it is refused whole.
  if (r.remaining() != 0) {
    return "между блоком фигур и меткой конца проекта лишние байты: " +
           Num(static_cast<std::int64_t>(r.remaining()));
  }
  out = std::move(block);
  return {};
}
