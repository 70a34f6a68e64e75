/*
 * Writes a scene as a JSON document and reads such a document back into a scene. Constant tables
 * pair each JSON key of the settings and figures with a member pointer, and both directions walk
 * the same tables, so a key is spelled once for both. Measurement cycles nest differently and have
 * code of their own, CyclesJson for writing and ReadCycles for reading. Reading takes the figure
 * lists before the cycles, because the cycles are sized by and compared with those lists. A failed
 * check throws ToolError with the path of the value, and the target scene is assigned only after
 * the last check.
 */
#include "tool/SceneJson.h"

#include <QString>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <string_view>
#include <type_traits>

#include "core/Cp1251.h"
#include "tool/ToolError.h"

namespace {

// One key of a JSON object and the member of the record it stands for: exactly one of the
// three member pointers is set.
template <class R>
struct Field {
  const char* key;
  std::int32_t R::*integer = nullptr;
  double R::*real = nullptr;
  std::string R::*text = nullptr;
};

// Only labels carry text; the other records never reach the text branches.
template <class R>
constexpr bool kHasText = std::is_same_v<R, TOurLabel>;

// Int and Dbl fill the one matching slot of Field and leave the others null; ValueText and
// ReadObject pick the conversion by the slot that is not null.
template <class R>
constexpr Field<R> Int(const char* key, std::int32_t R::*m) {
  return {key, m, nullptr, nullptr};
}
template <class R>
constexpr Field<R> Dbl(const char* key, double R::*m) {
  return {key, nullptr, m, nullptr};
}

// The order here is the order of the keys in the output; reading looks keys up by name and accepts
// them in another order. An entry added here is printed, demanded on reading and copied into the
// target scene without further code, so documents lacking the new key are then refused.
const Field<Scene> kSettings[] = {
    Int("cursorSize", &Scene::cursorSize),
    Int("actionType", &Scene::actionType),
    Int("cursorColor", &Scene::cursorColor),
    Int("offsetY", &Scene::offsetY),
    Int("offsetX", &Scene::offsetX),
    Dbl("maxSettlement", &Scene::maxSettlement),
    Dbl("maxSettlementDiff", &Scene::maxSettlementDiff),
    Dbl("unitLength", &Scene::unitLength),
};

const Field<TLine> kLineFields[] = {
    Int("x1", &TLine::x1),
    Int("y1", &TLine::y1),
    Int("x2", &TLine::x2),
    Int("y2", &TLine::y2),
    Int("width", &TLine::width),
    Int("color", &TLine::color),
    Dbl("settlement1", &TLine::settlement1),
    Dbl("settlement2", &TLine::settlement2),
};

// "value" is also held by the current cycle of a document with cycles, and ReadCycles compares the
// two. The same goes for the two settlements in kLineFields.
const Field<TCircle> kCircleFields[] = {
    Int("x", &TCircle::x),         Int("y", &TCircle::y),         Int("radius", &TCircle::radius),
    Int("color", &TCircle::color), Dbl("value", &TCircle::value),
};

const Field<TOurLabel> kLabelFields[] = {
    Int("x", &TOurLabel::x),
    Int("y", &TOurLabel::y),
    {"text", nullptr, nullptr, &TOurLabel::text},
    Int("size", &TOurLabel::size),
    Int("color", &TOurLabel::color),
};

// ---- writing ----

std::string Utf8OfLabel(const std::string& cp1251) {
  // JSON output has to be UTF-8 while labels hold Windows-1251 bytes, so QString serves as the
  // bridge: the byte C0 (А) becomes the two bytes D0 90.
  return Cp1251ToQString(cp1251).toUtf8().toStdString();
}

// Tests the slots in turn and writes the first one that is set. A real that is not finite comes
// out of json::Real as null, which ReadReal later refuses with a message of its own.
template <class R>
std::string ValueText(const R& r, const Field<R>& f) {
  if (f.integer != nullptr) return std::to_string(r.*(f.integer));
  if (f.real != nullptr) return json::Real(r.*(f.real));
  if constexpr (kHasText<R>) return json::Quote(Utf8OfLabel(r.*(f.text)));
  return "null";
}

// {"a": 1, "b": 2} on one line, so that every figure is one line of the dump.
template <class R>
std::string InlineObject(const R& r, std::span<const Field<R>> fields) {
  std::string out = "{";
  for (const Field<R>& f : fields) {
    // A size above 1 means a field already follows the opening brace, so the separator goes
    // between fields and never before the first.
    if (out.size() > 1) out += ", ";
    out += json::Quote(f.key) + ": " + ValueText(r, f);
  }
  return out + "}";
}

// The result always ends with a comma, so the caller must write another key after it: the strict
// reader refuses trailing commas. An empty list gives "lines": [] on a single line.
template <class R>
std::string FigureArray(const char* key, const std::vector<R>& list,
                        std::span<const Field<R>> fields) {
  std::string out = "  " + json::Quote(key) + ": [";
  if (list.empty()) return out + "],\n";
  for (std::size_t i = 0; i < list.size(); ++i) {
    out += i == 0 ? "\n    " : ",\n    ";
    out += InlineObject(list[i], fields);
  }
  return out + "\n  ],\n";
}

std::string RealArray(std::span<const double> values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += json::Real(values[i]);
  }
  return out + "]";
}

// Every cycle on one line, its current values taken from the figures.
std::string CyclesJson(const Scene& s) {
  // The rows are indexed by figure first and cycle second, while the document groups values by
  // cycle, so this loop turns the table round. Each existing row needs an entry for every cycle in
  // the list.
  const Cycles& c = s.cycles;
  std::string out = "  \"cycles\": [";
  for (std::size_t k = 0; k < c.list.size(); ++k) {
    const bool current = static_cast<std::int32_t>(k) == c.current;
    std::vector<double> circles;
    for (std::size_t i = 0; i < s.circles.size(); ++i) {
      // A figure without a row of its own is written as kNotSet, which keeps the arrays exactly as
      // long as the figure lists; ReadReals insists on that length.
      circles.push_back(current                   ? s.circles[i].value
                        : i < c.circleRows.size() ? c.circleRows[i][k]
                                                  : kNotSet);
    }
    std::string lines = "[";
    for (std::size_t i = 0; i < s.lines.size(); ++i) {
      const LinePair pair = current ? LinePair{s.lines[i].settlement1, s.lines[i].settlement2}
                            : i < c.lineRows.size() ? c.lineRows[i][k]
                                                    : LinePair{kNotSet, kNotSet};
      if (i > 0) lines += ", ";
      lines += RealArray(pair);
    }
    out += k == 0 ? "\n    " : ",\n    ";
    out += "{\"date\": " + json::Quote(DayText(c.list[k].day)) +
           ", \"note\": " + json::Quote(c.list[k].note) + ", \"circles\": " + RealArray(circles) +
           ", \"lines\": " + lines + "]}";
  }
  out += c.list.empty() ? "],\n" : "\n  ],\n";
  // ReadCycles wants null here when the cycle list is empty and an index from 0 otherwise.
  out +=
      "  \"currentCycle\": " + (c.Any() ? std::to_string(c.current) : std::string("null")) + ",\n";
  // Zero, negative and non-finite limits all mean no limit and are printed as null; a limit of 0.5
  // is printed as 0.5.
  const bool limited = std::isfinite(c.rateLimit) && c.rateLimit > 0;
  out += "  \"rateLimit\": " + (limited ? json::Real(c.rateLimit) : std::string("null")) + ",\n";
  return out;
}

const char* KindName(Picture::Kind kind) {
  switch (kind) {
    case Picture::Kind::None:
      break;
    case Picture::Kind::Bitmap:
      return "bmp";
    case Picture::Kind::Jpeg:
      return "jpeg";
  }
  return "none";
}

// ---- reading ----

std::string Join(const std::string& where, const std::string& key) {
  // Builds the path shown in messages: "lines[2]" and "x1" give "lines[2].x1", while a key of the
  // root, where the path is empty, stands alone.
  return where.empty() ? key : where + "." + key;
}

// Being noreturn, it lets callers test a pointer for null, call this, and use the pointer on the
// next line without a return or else.
[[noreturn]] void Bad(const std::string& where, const std::string& what) {
  throw ToolError(where + ": " + what);
}

// Hands back the same value it was given, not a copy, so a check can wrap an expression as in
// ReadCycles; the reference lives as long as the document.
const json::Value& Need(const json::Value& v, json::Value::Type type, const std::string& where) {
  if (v.type != type) {
    Bad(where,
        std::string("ожидается ") + json::TypeName(type) + ", а не " + json::TypeName(v.type));
  }
  return v;
}

std::int32_t ReadInt(const json::Value& v, const std::string& where) {
  Need(v, json::Value::Type::Number, where);
  // The literal's spelling decides, not its value: 1.0 and 1e3 are refused although both are
  // whole.
  if (v.text.find_first_of(".eE") != std::string::npos) Bad(where, "ожидается целое число");
  long long n = 0;
  const char* first = v.text.data();
  const char* last = first + v.text.size();
  const auto res = std::from_chars(first, last, n);
  // Parsing into 64 bits first lets 2147483648 be read and then refused by the range test; a
  // literal too long even for 64 bits is caught by the error code.
  if (res.ec != std::errc() || res.ptr != last || n < std::numeric_limits<std::int32_t>::min() ||
      n > std::numeric_limits<std::int32_t>::max()) {
    Bad(where, v.text + " вне диапазона 32-битных целых");
  }
  return static_cast<std::int32_t>(n);
}

double ReadReal(const json::Value& v, const std::string& where) {
  // Null gets its own message because it is what the writer prints for a real that is not finite,
  // so a dumped document can contain it.
  if (v.type == json::Value::Type::Null) Bad(where, "ожидается конечное число, а не null");
  Need(v, json::Value::Type::Number, where);
  double d = 0.0;
  // std::from_chars ignores the locale, so the decimal point is read the same way everywhere, and
  // it yields the nearest double, which brings back exactly what json::Real printed.
  const char* first = v.text.data();
  const char* last = first + v.text.size();
  const auto res = std::from_chars(first, last, d);
  if (res.ec != std::errc() || res.ptr != last || !std::isfinite(d)) {
    Bad(where, v.text + " вне диапазона чисел double");
  }
  return d;
}

std::string ReadLabelText(const json::Value& v, const std::string& where) {
  Need(v, json::Value::Type::String, where);
  const QString text = QString::fromUtf8(v.text.data(), static_cast<qsizetype>(v.text.size()));
  // The conversion is checked by turning the bytes back and comparing: a character without a code
  // cannot come back as itself, so the text is refused instead of being stored altered.
  std::string bytes = QStringToCp1251(text);
  const QString back = Cp1251ToQString(bytes);
  if (back != text) {
    // Find the first character that did not survive, for the message.
    qsizetype i = 0;
    while (i < back.size() && i < text.size() && back[i] == text[i]) ++i;
    // The index counts UTF-16 units. Decoding from there joins a surrogate pair into one code
    // point, so an emoji is reported as U+1F600 and not as half of a pair.
    const char32_t cp = i < text.size() ? QStringView(text).mid(i).toUcs4().value(0) : 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    Bad(where, std::string("у символа ") + buf + " нет кода в Windows-1251");
  }
  return bytes;
}

// Reads the fields of `r` from the object `v`; `passOver` names keys that are allowed and
// ignored.
template <class R>
void ReadObject(const json::Value& v, const std::string& where, std::span<const Field<R>> fields,
                R& r, std::span<const char* const> passOver = {}) {
  Need(v, json::Value::Type::Object, where.empty() ? "документ" : where);
  // Unknown keys are looked for before missing ones, so a misspelt "raduis" is reported under its
  // own name rather than as an absent "radius".
  for (const auto& [key, value] : v.members) {
    bool known = false;
    for (const Field<R>& f : fields) known = known || key == f.key;
    for (const char* k : passOver) known = known || key == k;
    if (!known) Bad(Join(where, json::Quote(key)), "неизвестный ключ");
  }
  // The fields are filled one by one, so a throw leaves the record half read; callers therefore
  // pass a scratch object.
  for (const Field<R>& f : fields) {
    const std::string at = Join(where, f.key);
    const json::Value* m = v.Find(f.key);
    if (m == nullptr) Bad(at, "нет значения");
    if (f.integer != nullptr) {
      r.*(f.integer) = ReadInt(*m, at);
    } else if (f.real != nullptr) {
      r.*(f.real) = ReadReal(*m, at);
    } else if constexpr (kHasText<R>) {
      r.*(f.text) = ReadLabelText(*m, at);
    }
  }
}

// Elements keep their document order, which matters because the cycles refer to figures by
// position alone. An empty array is accepted, a missing key is not.
template <class R>
std::vector<R> ReadList(const json::Value& root, const char* key,
                        std::span<const Field<R>> fields) {
  const json::Value* list = root.Find(key);
  if (list == nullptr) Bad(key, "нет значения");
  Need(*list, json::Value::Type::Array, key);
  std::vector<R> out;
  out.reserve(list->items.size());
  for (std::size_t i = 0; i < list->items.size(); ++i) {
    R r{};
    ReadObject<R>(list->items[i], std::string(key) + "[" + std::to_string(i) + "]", fields, r);
    out.push_back(std::move(r));
  }
  return out;
}

// The values of one cycle: as many as there are figures.
std::vector<double> ReadReals(const json::Value& v, std::size_t count, const std::string& where) {
  // The count is checked before any element is read, so callers may index the result up to count
  // without a test.
  Need(v, json::Value::Type::Array, where);
  if (v.items.size() != count) {
    Bad(where, "значений " + std::to_string(v.items.size()) + ", а нужно " + std::to_string(count));
  }
  std::vector<double> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(ReadReal(v.items[i], where + "[" + std::to_string(i) + "]"));
  }
  return out;
}

// "cycles" and "currentCycle"; a document without them (as dump printed before cycles) has
// none. The current cycle must hold the figures' own values.
Cycles ReadCycles(const json::Value& root, const std::vector<TLine>& lines,
                  const std::vector<TCircle>& circles) {
  Cycles c;
  const json::Value* list = root.Find("cycles");
  const json::Value* current = root.Find("currentCycle");
  // Both keys absent means no cycles, but one without the other is an error.
  if (list == nullptr && current == nullptr) return c;
  if (list == nullptr) Bad("cycles", "нет значения");
  if (current == nullptr) Bad("currentCycle", "нет значения");
  Need(*list, json::Value::Type::Array, "cycles");
  const std::size_t n = list->items.size();
  // Every row gets its full width of n up front, so the loop can store by index. The zeros do not
  // survive: each slot is overwritten or the function throws.
  c.circleRows.assign(circles.size(), std::vector<double>(n));
  c.lineRows.assign(lines.size(), std::vector<LinePair>(n));
  for (std::size_t k = 0; k < n; ++k) {
    const std::string at = "cycles[" + std::to_string(k) + "]";
    const json::Value& cycle = Need(list->items[k], json::Value::Type::Object, at);
    for (const auto& [key, value] : cycle.members) {
      if (key != "date" && key != "note" && key != "circles" && key != "lines") {
        Bad(at + "." + json::Quote(key), "неизвестный ключ");
      }
    }
    CycleInfo info;
    const json::Value* date = cycle.Find("date");
    if (date == nullptr) Bad(at + ".date", "нет значения");
    Need(*date, json::Value::Type::String, at + ".date");
    const std::optional<std::int32_t> day = DayOfText(date->text);
    if (!day) Bad(at + ".date", json::Quote(date->text) + " — не дата вида ГГГГ-ММ-ДД");
    info.day = *day;
    const json::Value* note = cycle.Find("note");
    if (note == nullptr) Bad(at + ".note", "нет значения");
    Need(*note, json::Value::Type::String, at + ".note");
    // The limit is in bytes of UTF-8, so a Cyrillic letter counts as two.
    if (note->text.size() > kMaxCycleNoteBytes) {
      Bad(at + ".note", "длиннее " + std::to_string(kMaxCycleNoteBytes) + " байт");
    }
    info.note = note->text;
    c.list.push_back(info);
    const json::Value* values = cycle.Find("circles");
    if (values == nullptr) Bad(at + ".circles", "нет значения");
    const std::vector<double> circleValues = ReadReals(*values, circles.size(), at + ".circles");
    for (std::size_t i = 0; i < circles.size(); ++i) c.circleRows[i][k] = circleValues[i];
    const json::Value* pairs = cycle.Find("lines");
    if (pairs == nullptr) Bad(at + ".lines", "нет значения");
    Need(*pairs, json::Value::Type::Array, at + ".lines");
    if (pairs->items.size() != lines.size()) {
      Bad(at + ".lines", "пар значений " + std::to_string(pairs->items.size()) + ", а линий " +
                             std::to_string(lines.size()));
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::vector<double> pair =
          ReadReals(pairs->items[i], 2, at + ".lines[" + std::to_string(i) + "]");
      c.lineRows[i][k] = {pair[0], pair[1]};
    }
  }
  // With an empty list there is no cycle to point at, so only null fits; otherwise ReadInt below
  // refuses null.
  if (n == 0) {
    if (current->type != json::Value::Type::Null) Bad("currentCycle", "без циклов ожидается null");
    return c;
  }
  const std::int32_t index = ReadInt(*current, "currentCycle");
  // The sign is tested first, because a negative index cast to an unsigned type would become huge.
  // With three cycles, 0 to 2 are accepted.
  if (index < 0 || static_cast<std::size_t>(index) >= n) {
    Bad("currentCycle",
        std::to_string(index) + " — нет такого цикла, циклов всего " + std::to_string(n));
  }
  c.current = index;
  c.kept = true;
  const auto k = static_cast<std::size_t>(index);
  // Compares bits, not values, so 0.0 and -0.0 count as different. Since reals are printed in
  // exact form, an unedited dump matches bit for bit.
  const auto same = [](double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  };
  // The current cycle's values stand twice in the document, here and in the figures. Someone who
  // edits a circle's value must edit the current cycle too, or the document is refused, since
  // neither copy is preferred over the other.
  for (std::size_t i = 0; i < circles.size(); ++i) {
    if (!same(c.circleRows[i][k], circles[i].value)) {
      Bad("cycles[" + std::to_string(k) + "].circles[" + std::to_string(i) + "]",
          "текущий цикл расходится с circles[" + std::to_string(i) + "].value");
    }
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!same(c.lineRows[i][k][0], lines[i].settlement1) ||
        !same(c.lineRows[i][k][1], lines[i].settlement2)) {
      Bad("cycles[" + std::to_string(k) + "].lines[" + std::to_string(i) + "]",
          "текущий цикл расходится с осадками lines[" + std::to_string(i) + "]");
    }
  }
  return c;
}

}  // namespace

// The picture's kind and size come from the header passed in, not from the scene. Each part but
// the last ends with a comma, so blockOffset has to stay the closing key.
std::string SceneToJson(const Scene& s, const PictureHeader& picture,
                        std::optional<std::int64_t> blockOffset) {
  std::string out = "{\n";
  for (const Field<Scene>& f : kSettings) {
    out += "  " + json::Quote(f.key) + ": " + ValueText(s, f) + ",\n";
  }
  // The record type is spelled out because a plain array converts to a span only once the template
  // argument is known; deduction from the table would fail.
  out += FigureArray<TLine>("lines", s.lines, kLineFields);
  out += FigureArray<TCircle>("circles", s.circles, kCircleFields);
  out += FigureArray<TOurLabel>("labels", s.labels, kLabelFields);
  out += CyclesJson(s);
  // Without a picture the size is written as 0 by 0, whatever the header holds.
  const bool none = picture.kind == Picture::Kind::None;
  out += "  \"picture\": {\"kind\": " + json::Quote(KindName(picture.kind)) +
         ", \"width\": " + std::to_string(none ? 0 : picture.width) +
         ", \"height\": " + std::to_string(none ? 0 : picture.height) + "},\n";
  out += "  \"blockOffset\": " + (blockOffset ? std::to_string(*blockOffset) : "null") + "\n}\n";
  return out;
}

void SceneFromJson(const json::Value& root, Scene& s) {
  static constexpr const char* kPassOver[] = {"lines",   "circles",      "labels",
                                              "cycles",  "currentCycle", "rateLimit",
                                              "picture", "blockOffset"};
  // Everything is read into a scratch scene first, so that a bad document changes nothing.
  Scene read;
  ReadObject<Scene>(root, "", kSettings, read, kPassOver);
  auto lines = ReadList<TLine>(root, "lines", kLineFields);
  auto circles = ReadList<TCircle>(root, "circles", kCircleFields);
  auto labels = ReadList<TOurLabel>(root, "labels", kLabelFields);
  // Must run while the lists are still in the local variables, as it compares against them and
  // they are moved away below.
  Cycles cycles = ReadCycles(root, lines, circles);
  // The rate limit may be left out (a document from before it) or null: no limit.
  if (const json::Value* limit = root.Find("rateLimit");
      limit != nullptr && limit->type != json::Value::Type::Null) {
    cycles.rateLimit = ReadReal(*limit, "rateLimit");
  }
  // Only the listed settings are copied instead of assigning the whole scratch scene, so other
  // members of the target, such as its picture, stay as they were. Nothing from here on checks the
  // document, so a refusal cannot leave the scene half changed.
  for (const Field<Scene>& f : kSettings) {
    if (f.integer != nullptr) s.*(f.integer) = read.*(f.integer);
    if (f.real != nullptr) s.*(f.real) = read.*(f.real);
  }
  s.lines = std::move(lines);
  s.circles = std::move(circles);
  s.labels = std::move(labels);
  s.cycles = std::move(cycles);
}
