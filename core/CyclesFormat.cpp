/*
 * Writes the levelling cycles as a checksummed run of bytes in front of a project's scene block,
 * and later finds them, reads them and fits them to the figures. The writer sizes the extension,
 * fills it through one moving pointer and closes it with length, CRC and mark. The reader works
 * backwards from the block offset: the mark is tested, the length leads to the start, and the
 * checksum is compared before a header field is used. What it reads stays tied to the stored
 * positions until MatchCycles hands the rows to the figures of the present block.
 */
#include "core/CyclesFormat.h"

#include <QDate>
#include <QStringDecoder>
#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <utility>

#include "core/LittleEndian.h"
#include "core/ProjectFormat.h"

namespace {

// A project saved again by another program may in turn be saved again: this many projects
// nested in each other's picture parts are looked through, and no more.
constexpr int kMaxNesting = 8;

// Table for a CRC taken a byte at a time: entry i is what eight shift steps make of i. For 128,
// seven steps only shift it down to 1 and the eighth gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

std::string Num(std::int64_t v) { return std::to_string(v); }

// Compares the representations, since == would call a NaN different from itself and 0.0 equal to
// -0.0.
bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Day and note length, the note, then the values. With 2 circles, 1 line and a 5-byte note that is
// 8 + 5 + 16 + 16 = 45 bytes.
std::uint64_t CycleSize(const CycleInfo& info, std::size_t m, std::size_t n) {
  return 8 + info.note.size() + 8 * std::uint64_t{m} + 16 * std::uint64_t{n};
}

bool IsUtf8(std::string_view text) {
  // Stateless makes a sequence cut off at the end an error instead of keeping it for a next call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The conversion to QString is what runs the decoder, so hasError is meaningful only after it.
  const QString decoded =
      decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  return !decoder.hasError();
}

bool IsDay(std::int32_t day) {
  const QDate date = QDate::fromJulianDay(day);
  return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

// Parses the extension whose mark ends at `end`.
std::string Parse(std::string_view file, std::size_t end, StoredCycles& out, std::size_t& start) {
  // EndsWithMark has already required 44 bytes before `end`, so this read stays inside the file.
  const std::int64_t length = le::GetI32(file.data() + end - kCyclesTrailerSize);
  if (length < static_cast<std::int64_t>(kCyclesHeaderSize + kCyclesTrailerSize) ||
      static_cast<std::uint64_t>(length) > end) {
    return "их длина " + Num(length) + " не умещается в " + Num(static_cast<std::int64_t>(end)) +
           " байт перед блоком фигур";
  }
  start = end - static_cast<std::size_t>(length);
  const std::string_view all = file.substr(start, static_cast<std::size_t>(length));
  // The checksum covers everything before itself, the length field included; only its own 4 bytes
  // and the 8-byte mark are left out.
  const std::uint32_t stored = le::GetU32(all.data() + all.size() - 12);
  if (Crc32(all.substr(0, all.size() - 12)) != stored) return "не сходится контрольная сумма";

  // The length check leaves at least the 28 header bytes once the trailer is cut off, so the
  // header reads below go unchecked.
  le::Reader r(all.substr(0, all.size() - kCyclesTrailerSize));
  std::int32_t version = 0, c = 0, current = 0, m = 0, n = 0;
  r.I32(version);
  if (version != kCyclesVersion) {
    return "их версия " + Num(version) + ", а программа читает версию " + Num(kCyclesVersion);
  }
  r.I32(c);
  r.I32(current);
  r.I32(m);
  r.I32(n);
  double rateLimit = kNotSet;
  r.F64(rateLimit);
  if (c < 0 || m < 0 || n < 0) return "одно из чисел отрицательно";
  if (c == 0 ? current != -1 : (current < 0 || current >= c)) {
    return "текущий цикл " + Num(current) + " не входит в число циклов: " + Num(c);
  }
  // Counts of up to 2^31 - 1 need 64 bits here. Testing this sum first also keeps the subtraction
  // in the cycle check from wrapping.
  const std::uint64_t places = 8 * std::uint64_t(m) + 16 * std::uint64_t(n);
  if (places > r.remaining()) return "в них не помещаются положения фигур";
  // Each cycle takes at least its day, note length and values.
  const std::uint64_t perCycle = 8 + 8 * std::uint64_t(m) + 16 * std::uint64_t(n);
  // With 2 circles and 1 line the places take 32 bytes and a cycle at least 40, so 100 remaining
  // bytes admit (100 - 32) / 40 = 1 cycle. This must precede the allocations below, which are
  // sized by these counts.
  if (std::uint64_t(c) > (r.remaining() - places) / perCycle) {
    return "заявлено циклов: " + Num(c) + ", столько в них не поместится";
  }
  StoredCycles s;
  s.circlePlaces.resize(static_cast<std::size_t>(m));
  for (auto& p : s.circlePlaces) r.I32(p[0]), r.I32(p[1]);
  s.linePlaces.resize(static_cast<std::size_t>(n));
  for (auto& p : s.linePlaces) r.I32(p[0]), r.I32(p[1]), r.I32(p[2]), r.I32(p[3]);
  Cycles& cy = s.cycles;
  cy.kept = true;
  cy.current = current;
  cy.rateLimit = rateLimit;
  cy.list.resize(static_cast<std::size_t>(c));
  // Rows run by figure and then by cycle, whereas the file keeps all values of one cycle together;
  // hence the row[k] reads below.
  cy.circleRows.assign(static_cast<std::size_t>(m),
                       std::vector<double>(static_cast<std::size_t>(c)));
  cy.lineRows.assign(static_cast<std::size_t>(n),
                     std::vector<LinePair>(static_cast<std::size_t>(c)));
  for (std::size_t k = 0; k < cy.list.size(); ++k) {
    CycleInfo& info = cy.list[k];
    std::int32_t noteLength = 0;
    if (!r.I32(info.day) || !r.I32(noteLength))
      return "данные обрываются внутри цикла " + Num(k + 1);
    if (!IsDay(info.day)) return "у цикла " + Num(k + 1) + " неверная дата";
    if (noteLength < 0 || static_cast<std::size_t>(noteLength) > kMaxCycleNoteBytes) {
      return "у примечания цикла " + Num(k + 1) + " недопустимая длина: " + Num(noteLength);
    }
    std::string_view note;
    // Requiring room for all values of the cycle here lets the two row loops below read unchecked.
    if (!r.Bytes(static_cast<std::size_t>(noteLength), note) ||
        r.remaining() < 8 * std::uint64_t(m) + 16 * std::uint64_t(n)) {
      return "данные обрываются внутри цикла " + Num(k + 1);
    }
    if (!IsUtf8(note)) return "примечание цикла " + Num(k + 1) + " — не текст UTF-8";
    info.note.assign(note);
    for (auto& row : cy.circleRows) r.F64(row[k]);
    for (auto& row : cy.lineRows) r.F64(row[k][0]), r.F64(row[k][1]);
  }
  if (r.remaining() != 0) {
    return "за циклами лишние байты: " + Num(static_cast<std::int64_t>(r.remaining()));
  }
  // `out` is assigned only on success; `start` may already be set when a later check fails.
  out = std::move(s);
  return {};
}

// The row stored for the next figure at `place`, or `none` when no stored figure is left
// there; a figure found elsewhere in the list than it was stored counts as a mismatch.
template <class Place, class Row>
Row TakeRow(std::map<Place, std::vector<std::size_t>>& at, const Place& place, std::size_t index,
            const std::vector<Row>& rows, Row none, bool& mismatch) {
  auto found = at.find(place);
  if (found == at.end() || found->second.empty()) {
    mismatch = true;
    return none;
  }
  // The index lists are filled from high to low, so back() is the lowest one unused. Stored places
  // A, B, A give A the list {2, 0}: the first figure at A takes row 0, the second row 2.
  const std::size_t stored = found->second.back();
  found->second.pop_back();
  // With distinct places, deleting the first circle makes the second one arrive as index 0 with
  // stored index 1: it keeps its row, but the shift is reported.
  if (stored != index) mismatch = true;
  return rows[stored];
}

// The size test comes first so that the subtraction cannot wrap and Parse has a full header and
// trailer to read.
bool EndsWithMark(std::string_view file, std::size_t end) {
  return end >= kCyclesHeaderSize + kCyclesTrailerSize &&
         file.substr(end - kCyclesMark.size(), kCyclesMark.size()) == kCyclesMark;
}

}  // namespace

// Empty input gives 0, as the initial value and the final inversion cancel out.
std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char ch : bytes) c = kCrcTable[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Notes count at full length, so this is an upper bound when one exceeds kMaxCycleNoteBytes.
std::uint64_t CyclesExtensionSize(const Cycles& cycles, std::span<const TLine> lines,
                                  std::span<const TCircle> circles) {
  std::uint64_t size = kCyclesHeaderSize + 8 * std::uint64_t{circles.size()} +
                       16 * std::uint64_t{lines.size()} + kCyclesTrailerSize;
  for (const CycleInfo& info : cycles.list) size += CycleSize(info, circles.size(), lines.size());
  return size;
}

void AppendCyclesExtension(QByteArray& out, const Cycles& cycles, std::span<const TLine> lines,
                           std::span<const TCircle> circles) {
  const std::uint64_t size = CyclesExtensionSize(cycles, lines, circles);
  // The extension's length is stored as an int32.
  if (size > std::uint64_t{0x7FFFFFFF}) throw std::length_error("циклы занимают 2 ГБ или больше");
  const auto c = static_cast<std::int32_t>(cycles.list.size());
  const qsizetype start = out.size();
  out.resize(start + static_cast<qsizetype>(size));
  // Taken after the resize, which may move the buffer.
  char* p = out.data() + start;
  const auto put = [&p](std::int32_t v) {
    le::PutI32(p, v);
    p += 4;
  };
  const auto putReal = [&p](double v) {
    le::PutF64(p, v);
    p += 8;
  };
  put(kCyclesVersion);
  put(c);
  put(c == 0 ? -1 : std::clamp(cycles.current, 0, c - 1));
  put(static_cast<std::int32_t>(circles.size()));
  put(static_cast<std::int32_t>(lines.size()));
  putReal(cycles.rateLimit);
  for (const TCircle& circle : circles) put(circle.x), put(circle.y);
  for (const TLine& line : lines) put(line.x1), put(line.y1), put(line.x2), put(line.y2);
  for (std::size_t k = 0; k < cycles.list.size(); ++k) {
    const CycleInfo& info = cycles.list[k];
    const std::size_t noteLength = std::min(info.note.size(), kMaxCycleNoteBytes);
    put(info.day);
    put(static_cast<std::int32_t>(noteLength));
    if (noteLength > 0) std::memcpy(p, info.note.data(), noteLength);
    p += noteLength;
    // The figures hold the present values of the current cycle, so its row entries, which may be
    // out of date, are passed over.
    const bool current = static_cast<std::int32_t>(k) == cycles.current;
    // A row missing (only a plan changed behind the model's back) is a value not set.
    for (std::size_t i = 0; i < circles.size(); ++i) {
      const bool stored = i < cycles.circleRows.size() && k < cycles.circleRows[i].size();
      putReal(current ? circles[i].value : stored ? cycles.circleRows[i][k] : kNotSet);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const bool stored = i < cycles.lineRows.size() && k < cycles.lineRows[i].size();
      const LinePair pair = current  ? LinePair{lines[i].settlement1, lines[i].settlement2}
                            : stored ? cycles.lineRows[i][k]
                                     : LinePair{kNotSet, kNotSet};
      putReal(pair[0]);
      putReal(pair[1]);
    }
  }
  // Shortened notes leave the extension shorter than sized.
  const auto length = static_cast<std::int32_t>(p + kCyclesTrailerSize - (out.data() + start));
  // The length has to be written before the CRC is computed, because the CRC covers it; `p` then
  // stands just behind the length field.
  put(length);
  le::PutU32(p, Crc32(std::string_view(out.data() + start,
                                       static_cast<std::size_t>(p - (out.data() + start)))));
  p += 4;
  std::memcpy(p, kCyclesMark.data(), kCyclesMark.size());
  out.resize(start + length);
}

CyclesFound FindCyclesExtension(std::string_view file, std::int32_t blockOffset) {
  CyclesFound found;
  found.pictureEnd = blockOffset < 0 ? 0 : std::min<std::size_t>(blockOffset, file.size());
  std::size_t end = found.pictureEnd;
  for (int level = 0; level < kMaxNesting; ++level) {
    if (EndsWithMark(file, end)) {
      StoredCycles stored;
      std::size_t start = 0;
      // A damaged extension ends the search as well: its reason is returned and no older block is
      // tried.
      found.damage = Parse(file, end, stored, start);
      if (found.damage.empty()) {
        found.stored = std::move(stored);
        // Behind an older block the extension is part of the picture bytes, so the picture end
        // stays at the newest block's offset.
        if (level == 0) found.pictureEnd = start;
      }
      found.behindOlderBlock = level > 0;
      return found;
    }
    // The bytes before the block: a whole older project, kept as the picture part?
    const std::string_view before = file.substr(0, end);
    const std::optional<std::int32_t> older = FindProjectTail(before);
    // The older offset must lie strictly below `end`, so each level looks at a shorter stretch of
    // the file.
    if (!older || *older < 0 || static_cast<std::size_t>(*older) >= end) return found;
    SceneBlock block;
    if (!ParseSceneBlock(before, *older, block).empty()) return found;
    end = static_cast<std::size_t>(*older);
  }
  return found;
}

Cycles MatchCycles(const StoredCycles& stored, std::span<const TLine> lines,
                   std::span<const TCircle> circles, bool& mismatch) {
  const Cycles& from = stored.cycles;
  const std::size_t c = from.list.size();
  Cycles out;
  out.kept = true;
  out.list = from.list;
  out.current = from.current;
  out.rateLimit = from.rateLimit;
  mismatch =
      stored.circlePlaces.size() != circles.size() || stored.linePlaces.size() != lines.size();

  // The stored figures at each place, in order; each is taken once.
  std::map<std::array<std::int32_t, 2>, std::vector<std::size_t>> circlesAt;
  for (std::size_t i = stored.circlePlaces.size(); i-- > 0;)
    circlesAt[stored.circlePlaces[i]].push_back(i);
  // The key keeps the order of the ends: a line stored as (0, 0)-(5, 5) is not found for (5,
  // 5)-(0, 0).
  std::map<std::array<std::int32_t, 4>, std::vector<std::size_t>> linesAt;
  for (std::size_t i = stored.linePlaces.size(); i-- > 0;)
    linesAt[stored.linePlaces[i]].push_back(i);

  out.circleRows.reserve(circles.size());
  for (std::size_t i = 0; i < circles.size(); ++i) {
    out.circleRows.push_back(TakeRow(circlesAt, {circles[i].x, circles[i].y}, i, from.circleRows,
                                     std::vector<double>(c, kNotSet), mismatch));
    if (c > 0) {
      // Relies on 0 <= current < c whenever there are cycles, which Parse enforces for what it
      // reads.
      double& value = out.circleRows.back()[static_cast<std::size_t>(out.current)];
      // The comparison must come before the overwrite, or a value changed in the block would go
      // unreported.
      if (!SameBits(value, circles[i].value)) mismatch = true;
      value = circles[i].value;
    }
  }
  out.lineRows.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TLine& l = lines[i];
    out.lineRows.push_back(TakeRow(linesAt, {l.x1, l.y1, l.x2, l.y2}, i, from.lineRows,
                                   std::vector<LinePair>(c, LinePair{kNotSet, kNotSet}), mismatch));
    if (c > 0) {
      LinePair& pair = out.lineRows.back()[static_cast<std::size_t>(out.current)];
      if (!SameBits(pair[0], l.settlement1) || !SameBits(pair[1], l.settlement2)) mismatch = true;
      pair = {l.settlement1, l.settlement2};
    }
  }
  return out;
}
