#pragma once
// Little-endian reading and writing for the file formats, independent of the host's byte order,
// and a bounded reader that never reads past the bytes it was given.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace le {

inline void PutU16(char* p, std::uint16_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}

inline void PutU32(char* p, std::uint32_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
  p[2] = static_cast<char>((v >> 16) & 0xFF);
  p[3] = static_cast<char>(v >> 24);
}

inline void PutI32(char* p, std::int32_t v) { PutU32(p, static_cast<std::uint32_t>(v)); }

inline void PutU64(char* p, std::uint64_t v) {
  PutU32(p, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
  PutU32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

inline void PutF64(char* p, double v) { PutU64(p, std::bit_cast<std::uint64_t>(v)); }

inline std::uint16_t GetU16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

inline std::uint32_t GetU32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
         (std::uint32_t{b[3]} << 24);
}

inline std::int32_t GetI32(const char* p) { return static_cast<std::int32_t>(GetU32(p)); }

inline std::uint64_t GetU64(const char* p) {
  return std::uint64_t{GetU32(p)} | (std::uint64_t{GetU32(p + 4)} << 32);
}

inline double GetF64(const char* p) { return std::bit_cast<double>(GetU64(p)); }

// Reads fields front to back from a byte range. Every read checks the bytes that remain and
// fails without moving when there are too few, so a caller can size nothing by a claim it has
// not checked against remaining().
class Reader {
 public:
  explicit Reader(std::string_view bytes) : p_(bytes.data()), left_(bytes.size()) {}

  std::size_t remaining() const { return left_; }

  bool I32(std::int32_t& v) {
    if (left_ < 4) return false;
    v = GetI32(p_);
    Skip(4);
    return true;
  }

  bool F64(double& v) {
    if (left_ < 8) return false;
    v = GetF64(p_);
    Skip(8);
    return true;
  }

  // The next n bytes, without copying.
  bool Bytes(std::size_t n, std::string_view& out) {
    if (left_ < n) return false;
    out = std::string_view(p_, n);
    Skip(n);
    return true;
  }

 private:
  void Skip(std::size_t n) {
    p_ += n;
    left_ -= n;
  }

  const char* p_;
  std::size_t left_;
};

}  // namespace le
