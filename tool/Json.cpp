#include "tool/Json.h"

#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>
#include <iterator>

namespace json {

namespace {

// RapidJSON parses; this handler keeps what the scene needs that the reader does not: number
// texts (integers are range-checked and reals parsed exactly later), refused repeated keys,
// the depth limit, and the path to where a document went wrong.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
 public:
  std::string failure;  // why the handler stopped the reader

  Value TakeRoot() { return std::move(root_); }

  bool Null() { return Put(Value::Type::Null) != nullptr; }
  bool Bool(bool b) { return Put(Value::Type::Bool, {}, b) != nullptr; }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    return Put(Value::Type::Number, std::string(s, n)) != nullptr;
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    return Utf8({s, n}) && Put(Value::Type::String, std::string(s, n)) != nullptr;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    const std::string_view key(s, n);
    if (!Utf8(key)) return false;
    if (open_.back()->Find(key) != nullptr) {
      failure = "ключ " + Quote(key) + " встречается дважды";
      return false;
    }
    open_.back()->members.push_back({std::string(key), {}});
    return true;
  }
  bool StartObject() { return Open(Value::Type::Object); }
  bool StartArray() { return Open(Value::Type::Array); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  // Where the value being read sits, e.g. "lines[0].x1".
  std::string Path() const {
    std::string out;
    for (std::size_t i = 0; i < open_.size(); ++i) {
      const Value& c = *open_[i];
      // An open child is already the last item of its array; a value being read is not yet.
      if (c.type == Value::Type::Array) {
        // Appended piece by piece: GCC 12 at -O3 takes `"[" + std::to_string(…)` for an
        // overlapping copy and fails the release build with -Wrestrict.
        out += '[';
        out += std::to_string(c.items.size() - (i + 1 < open_.size() ? 1 : 0));
        out += ']';
      } else if (!c.members.empty()) {
        if (!out.empty()) out += '.';
        out += c.members.back().first;
      }
    }
    return out;
  }

 private:
  // Stores the next value; nullptr (and a failure) when it would nest too deep.
  Value* Put(Value::Type type, std::string text = {}, bool boolean = false) {
    if (open_.size() >= kMaxDepth) {
      failure = "вложенность глубже " + std::to_string(kMaxDepth) + " уровней";
      return nullptr;
    }
    Value* v = &root_;
    if (!open_.empty()) {
      Value& c = *open_.back();
      v = c.type == Value::Type::Array ? &c.items.emplace_back() : &c.members.back().second;
    }
    v->type = type;
    v->text = std::move(text);
    v->boolean = boolean;
    return v;
  }
  // A container grows only after its open children are closed, so these pointers stay valid.
  bool Open(Value::Type type) {
    Value* v = Put(type);
    if (v == nullptr) return false;
    open_.push_back(v);
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }
  // The reader checks the raw UTF-8 and pairs a \u high surrogate with a low one, but lets a
  // lone \u low surrogate through, which would come out as bytes that are not UTF-8.
  bool Utf8(std::string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
      if (s[i] == '\xED' && static_cast<unsigned char>(s[i + 1]) >= 0xA0) {
        failure = "младшая половина суррогатной пары без старшей";
        return false;
      }
    }
    return true;
  }

  Value root_;
  std::vector<Value*> open_;
};

// The reader's own words are terse; these match the rest of the tool's messages.
constexpr const char* kWhat[] = {
    "",
    "документ обрывается",
    "за концом документа есть ещё текст",
    "ожидается значение",
    "ожидается ключ в двойных кавычках",
    "ожидается ':'",
    "ожидается ',' или '}'",
    "ожидается ',' или ']'",
    "ожидаются четыре шестнадцатеричные цифры",
    "старшая половина суррогатной пары без младшей",
    "неизвестная escape-последовательность",
    "строка без закрывающей кавычки",
    "текст не в UTF-8",
    "",  // kParseErrorNumberTooBig: named by its path instead
    "ожидается цифра после '.'",
    "ожидается цифра в порядке числа",
    "",  // kParseErrorTermination: the handler's failure
    "синтаксическая ошибка",
};
static_assert(std::size(kWhat) == rapidjson::kParseErrorUnspecificSyntaxError + 1);

}  // namespace

const Value* Value::Find(std::string_view key) const {
  for (const auto& m : members) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

Value Parse(std::string_view document) {
  // A byte-order mark is what some Windows editors put in front of UTF-8; it carries nothing.
  const std::size_t skip = document.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  rapidjson::MemoryStream in(document.data() + skip, document.size() - skip);
  Builder builder;
  rapidjson::Reader reader;
  const rapidjson::ParseResult r =
      reader.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag>(
          in, builder);
  if (!r) {
    const std::size_t at = skip + r.Offset();
    if (r.Code() == rapidjson::kParseErrorNumberTooBig) {
      // The reader refuses such a number before the handler sees its text, so the key that
      // the scene would have named comes from the handler's path.
      const std::string_view rest = document.substr(at);
      const std::string path = builder.Path();
      throw ParseError((path.empty() ? "документ" : path) + ": " +
                       std::string(rest.substr(0, rest.find_first_not_of("+-.0123456789eE"))) +
                       " вне диапазона чисел double");
    }
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < at && i < document.size(); ++i) {
      if (document[i] == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(document[i]) & 0xC0) != 0x80) {
        ++column;
      }
    }
    std::string what =
        r.Code() == rapidjson::kParseErrorTermination ? builder.failure : kWhat[r.Code()];
    // The reader calls a raw control character in a string a bad escape.
    if (r.Code() == rapidjson::kParseErrorStringEscapeInvalid && at < document.size() &&
        static_cast<unsigned char>(document[at]) < 0x20) {
      what = "управляющий символ внутри строки";
    }
    throw ParseError("строка " + std::to_string(line) + ", столбец " + std::to_string(column) +
                     ": " + what);
  }
  return builder.TakeRoot();
}

const char* TypeName(Value::Type type) {
  switch (type) {
    case Value::Type::Null:
      return "null";
    case Value::Type::Bool:
      return "логическое значение";
    case Value::Type::Number:
      return "число";
    case Value::Type::String:
      return "строка";
    case Value::Type::Array:
      return "массив";
    case Value::Type::Object:
      return "объект";
  }
  return "значение";
}

std::string Quote(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(utf8.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // C1 controls (U+0080..U+009F, two bytes C2 80..C2 9F) are escaped too, so that the text
    // stays readable in a terminal; Windows-1251 byte 0x98 arrives as one of them.
    const bool c1 = c == 0xC2 && i + 1 < utf8.size() &&
                    static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F || c1) {
      const unsigned cp = c1 ? static_cast<unsigned char>(utf8[++i]) : c;
      out += "\\u00";
      out.push_back(kHex[cp >> 4]);
      out.push_back(kHex[cp & 0xF]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

std::string Real(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

}  // namespace json
