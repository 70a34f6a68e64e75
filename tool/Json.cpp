#include "Json.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace json {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

class Parser {
 public:
  explicit Parser(std::string_view doc) : doc_(doc) {}

  Value Document() {
    // A byte-order mark is what some Windows editors put in front of UTF-8; it carries nothing.
    if (doc_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    SkipSpace();
    Value v = Parse(0);
    SkipSpace();
    if (pos_ != doc_.size()) Fail("unexpected text after the document");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < pos_ && i < doc_.size(); ++i) {
      if (doc_[i] == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(doc_[i]) & 0xC0) != 0x80) {
        ++column;
      }
    }
    throw ParseError("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                     what);
  }

  bool AtEnd() const { return pos_ >= doc_.size(); }
  char Peek() const { return AtEnd() ? '\0' : doc_[pos_]; }

  void SkipSpace() {
    while (!AtEnd()) {
      const char c = doc_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  void Expect(char c, const char* what) {
    if (Peek() != c) Fail(std::string("expected ") + what);
    ++pos_;
  }

  void Literal(std::string_view word) {
    if (doc_.substr(pos_, word.size()) != word) Fail("unknown literal");
    pos_ += word.size();
  }

  Value Parse(std::size_t depth) {
    if (depth >= kMaxDepth) Fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    Value v;
    const char c = Peek();
    if (AtEnd()) Fail("unexpected end of the document");
    if (c == '{') {
      v.type = Value::Type::Object;
      ParseObject(v, depth);
    } else if (c == '[') {
      v.type = Value::Type::Array;
      ParseArray(v, depth);
    } else if (c == '"') {
      v.type = Value::Type::String;
      v.text = ParseString();
    } else if (c == '-' || IsDigit(c)) {
      v.type = Value::Type::Number;
      v.text = ParseNumber();
    } else if (c == 't') {
      Literal("true");
      v.type = Value::Type::Bool;
      v.boolean = true;
    } else if (c == 'f') {
      Literal("false");
      v.type = Value::Type::Bool;
    } else if (c == 'n') {
      Literal("null");
    } else {
      Fail("expected a value");
    }
    return v;
  }

  void ParseObject(Value& v, std::size_t depth) {
    ++pos_;  // '{'
    SkipSpace();
    if (Peek() == '}') {
      ++pos_;
      return;
    }
    for (;;) {
      SkipSpace();
      if (Peek() != '"') Fail("expected a key in double quotes");
      const std::size_t keyAt = pos_;
      std::string key = ParseString();
      for (const auto& m : v.members) {
        if (m.first == key) {
          pos_ = keyAt;
          Fail("the key " + Quote(key) + " appears twice");
        }
      }
      SkipSpace();
      Expect(':', "':'");
      SkipSpace();
      v.members.push_back(Member{std::move(key), Parse(depth + 1)});
      SkipSpace();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      Expect('}', "',' or '}'");
      return;
    }
  }

  void ParseArray(Value& v, std::size_t depth) {
    ++pos_;  // '['
    SkipSpace();
    if (Peek() == ']') {
      ++pos_;
      return;
    }
    for (;;) {
      SkipSpace();
      v.items.push_back(Parse(depth + 1));
      SkipSpace();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      Expect(']', "',' or ']'");
      return;
    }
  }

  std::string ParseNumber() {
    const std::size_t start = pos_;
    if (Peek() == '-') ++pos_;
    if (Peek() == '0') {
      ++pos_;
    } else if (IsDigit(Peek())) {
      while (IsDigit(Peek())) ++pos_;
    } else {
      Fail("expected a digit");
    }
    if (Peek() == '.') {
      ++pos_;
      if (!IsDigit(Peek())) Fail("expected a digit after '.'");
      while (IsDigit(Peek())) ++pos_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      if (!IsDigit(Peek())) Fail("expected a digit in the exponent");
      while (IsDigit(Peek())) ++pos_;
    }
    return std::string(doc_.substr(start, pos_ - start));
  }

  std::uint32_t Hex4() {
    if (doc_.size() - pos_ < 4) Fail("expected four hexadecimal digits");
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = doc_[pos_++];
      v <<= 4;
      if (IsDigit(c)) {
        v |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        --pos_;
        Fail("expected four hexadecimal digits");
      }
    }
    return v;
  }

  void Escape(std::string& out) {
    ++pos_;  // '\'
    const char c = Peek();
    ++pos_;
    switch (c) {
      case '"':
        out.push_back('"');
        return;
      case '\\':
        out.push_back('\\');
        return;
      case '/':
        out.push_back('/');
        return;
      case 'b':
        out.push_back('\b');
        return;
      case 'f':
        out.push_back('\f');
        return;
      case 'n':
        out.push_back('\n');
        return;
      case 'r':
        out.push_back('\r');
        return;
      case 't':
        out.push_back('\t');
        return;
      case 'u':
        break;
      default:
        --pos_;
        Fail("unknown escape");
    }
    std::uint32_t cp = Hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) Fail("a low surrogate without its high surrogate");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (doc_.substr(pos_, 2) != "\\u") Fail("a high surrogate without its low surrogate");
      pos_ += 2;
      const std::uint32_t low = Hex4();
      if (low < 0xDC00 || low > 0xDFFF) Fail("a high surrogate without its low surrogate");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(out, cp);
  }

  // One UTF-8 character, checked: no overlong forms, no surrogates, nothing above U+10FFFF.
  void Utf8Char(std::string& out) {
    const auto b0 = static_cast<unsigned char>(doc_[pos_]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      n = 1, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      n = 2, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      n = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
      Fail("text that is not UTF-8");
    }
    if (doc_.size() - pos_ <= n) Fail("text that is not UTF-8");
    for (std::size_t i = 1; i <= n; ++i) {
      const auto b = static_cast<unsigned char>(doc_[pos_ + i]);
      if ((b & 0xC0) != 0x80) Fail("text that is not UTF-8");
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      Fail("text that is not UTF-8");
    }
    out.append(doc_.substr(pos_, n + 1));
    pos_ += n + 1;
  }

  std::string ParseString() {
    ++pos_;  // '"'
    std::string out;
    for (;;) {
      if (AtEnd()) Fail("a string without its closing quote");
      const char c = doc_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c == '\\') {
        Escape(out);
      } else if (static_cast<unsigned char>(c) < 0x20) {
        Fail("a control character inside a string");
      } else if (static_cast<unsigned char>(c) < 0x80) {
        out.push_back(c);
        ++pos_;
      } else {
        Utf8Char(out);
      }
    }
  }

  std::string_view doc_;
  std::size_t pos_ = 0;
};

}  // namespace

const Value* Value::Find(std::string_view key) const {
  for (const auto& m : members) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

Value Parse(std::string_view document) { return Parser(document).Document(); }

const char* TypeName(Value::Type type) {
  switch (type) {
    case Value::Type::Null:
      return "null";
    case Value::Type::Bool:
      return "a boolean";
    case Value::Type::Number:
      return "a number";
    case Value::Type::String:
      return "a string";
    case Value::Type::Array:
      return "an array";
    case Value::Type::Object:
      return "an object";
  }
  return "a value";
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
