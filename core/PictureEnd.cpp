#include "core/PictureEnd.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/LittleEndian.h"

namespace {

unsigned Byte(std::string_view s, std::size_t at) { return static_cast<unsigned char>(s[at]); }

bool IsRestart(unsigned marker) { return marker >= 0xD0 && marker <= 0xD7; }

// Walks the markers: segments carry their length; entropy-coded data after a start of scan
// runs to the next marker that is neither a stuffed FF 00 nor a restart marker.
std::optional<std::size_t> JpegEnd(std::string_view s) {
  std::size_t at = 2;
  while (at < s.size()) {
    if (Byte(s, at) != 0xFF) return std::nullopt;
    while (at < s.size() && Byte(s, at) == 0xFF) ++at;  // fill bytes
    if (at >= s.size()) return std::nullopt;
    const unsigned marker = Byte(s, at++);
    if (marker == 0xD9) return at;
    if (marker == 0x00 || marker == 0xD8) return std::nullopt;
    if (marker == 0x01 || IsRestart(marker)) continue;
    if (at + 2 > s.size()) return std::nullopt;
    const std::size_t length = (Byte(s, at) << 8) | Byte(s, at + 1);
    if (length < 2 || length > s.size() - at) return std::nullopt;
    at += length;
    if (marker != 0xDA) continue;
    at = EntropyCodedDataEnd(reinterpret_cast<const unsigned char*>(s.data()), at, s.size());
    if (at == s.size()) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::size_t> BmpEnd(std::string_view s) {
  constexpr std::size_t kFileHeader = 14;
  if (s.size() < kFileHeader + 40) return std::nullopt;
  const char* p = s.data();
  const std::uint32_t headerSize = le::GetU32(p + kFileHeader);
  if (headerSize < 40) return std::nullopt;
  const std::int64_t width = le::GetI32(p + 18);
  const std::int64_t height = std::abs(std::int64_t{le::GetI32(p + 22)});
  const std::uint32_t bitCount = le::GetU16(p + 28);
  const std::uint32_t compression = le::GetU32(p + 30);
  const std::uint32_t imageSize = le::GetU32(p + 34);
  std::uint64_t pixels = 0;
  if (compression == 0 || compression == 3 || compression == 6) {
    if (width <= 0 || bitCount == 0) return std::nullopt;
    // Width and height are 32-bit and the bit count 16-bit: the product fits in 64 bits.
    pixels = static_cast<std::uint64_t>((width * bitCount + 31) / 32 * 4) *
             static_cast<std::uint64_t>(height);
  } else if (imageSize > 0) {
    pixels = imageSize;
  } else {
    return std::nullopt;
  }
  std::uint64_t end = std::uint64_t{le::GetU32(p + 10)} + pixels;
  // A version 5 header may place an embedded colour profile behind the pixels.
  constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // "MBED"
  if (headerSize >= 124 && s.size() >= kFileHeader + 124 &&
      le::GetU32(p + kFileHeader + 56) == kProfileEmbedded) {
    const std::uint64_t profileEnd = kFileHeader +
                                     std::uint64_t{le::GetU32(p + kFileHeader + 112)} +
                                     le::GetU32(p + kFileHeader + 116);
    end = std::max(end, profileEnd);
  }
  // The last row's padding may be missing; the data then ends with the file.
  return static_cast<std::size_t>(std::min<std::uint64_t>(end, s.size()));
}

}  // namespace

std::size_t EntropyCodedDataEnd(const unsigned char* p, std::size_t from, std::size_t size) {
  std::size_t at = from;
#ifdef __SSE2__
  // The data of a large plan runs to tens of megabytes with an FF byte every few hundred: they
  // are looked at sixteen at a time, each with the byte after it.
  const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i zero = _mm_setzero_si128();
  const __m128i restartMask = _mm_set1_epi8(static_cast<char>(0xF8));
  const __m128i restart = _mm_set1_epi8(static_cast<char>(0xD0));
  for (; at + 17 <= size; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1));
    const __m128i stuffed = _mm_or_si128(_mm_cmpeq_epi8(next, zero),
                                         _mm_cmpeq_epi8(_mm_and_si128(next, restartMask), restart));
    const int marks = _mm_movemask_epi8(_mm_andnot_si128(stuffed, _mm_cmpeq_epi8(bytes, ff)));
    if (marks != 0)
      return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(marks)));
  }
#endif
  for (; at + 1 < size; ++at) {
    if (p[at] == 0xFF && p[at + 1] != 0x00 && !IsRestart(p[at + 1])) return at;
  }
  return size;
}

std::optional<std::size_t> PictureDataEnd(std::string_view file) {
  if (file.size() >= 2 && Byte(file, 0) == 0xFF && Byte(file, 1) == 0xD8) return JpegEnd(file);
  if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return BmpEnd(file);
  return std::nullopt;
}
