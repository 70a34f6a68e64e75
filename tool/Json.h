#pragma once
// The tool's strict JSON reader (RapidJSON underneath) and its writing helpers. Strict means
// RFC 8259 and nothing more: no comments, no trailing commas, no NaN, UTF-8 only, and no
// repeated keys. Numbers keep their text, so that integers can be range-checked and reals
// parsed exactly.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Member;

struct Value {
  enum class Type { Null, Bool, Number, String, Array, Object };

  Type type = Type::Null;
  bool boolean = false;
  // Number: the literal as written (already checked against the grammar); String: UTF-8.
  std::string text;
  std::vector<Value> items;
  std::vector<Member> members;  // in document order, keys unique

  // The member named `key`, or nullptr.
  const Value* Find(std::string_view key) const;
};

// A key and its value. Named like std::pair's members, but a type of its own: a pair may not
// hold the still incomplete Value, and some standard libraries refuse it.
struct Member {
  std::string first;
  Value second;
};

// Nesting deeper than this is refused, so hostile input cannot exhaust the stack.
inline constexpr std::size_t kMaxDepth = 64;

// Parses a whole document. Throws ParseError "строка L, столбец C: what", or "path: what" for a
// number beyond the range of a double.
Value Parse(std::string_view document);

// The name of a type for messages: "число", "объект", ...
const char* TypeName(Value::Type type);

// A JSON string literal of UTF-8 text, with control characters escaped.
std::string Quote(std::string_view utf8);
// The shortest text that reads back as exactly `v`; "null" when v is not finite.
std::string Real(double v);

}  // namespace json
