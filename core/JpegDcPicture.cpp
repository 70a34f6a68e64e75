#include "core/JpegDcPicture.h"

#include <QImage>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/PictureEnd.h"
#include "core/PictureError.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The header: what a DC-only read needs from the markers before the scan.

struct Component {
  int id = 0;
  int h = 1, v = 1;  // sampling factors
  int quant = 0;     // quantisation table
  int dcTable = 0, acTable = 0;
};

struct HuffTable {
  bool defined = false;
  // Codes of up to kLookBits bits found with one look: (length << 8) | symbol, 0 for longer.
  static constexpr int kLookBits = 10;
  std::array<std::uint16_t, 1 << kLookBits> look{};
  // Longer codes: the largest code of each length (-1: none), and what to add to a code of
  // that length to find its symbol's index.
  std::array<std::int32_t, 17> maxcode{};
  std::array<std::int32_t, 17> offset{};
  std::array<std::uint8_t, 256> symbols{};
  // For an AC table: what reading past a coefficient whose code has up to kLookBits bits
  // takes, with one look: kSkipMask bits in all (the code's own length is in bits 11 to 14),
  // then the index moves on by (entry >> 5) & 31, or the block ends. 0 for a longer code.
  static constexpr std::uint16_t kSkipMask = 31, kEndOfBlock = 1 << 10, kKnown = 1 << 15;
  std::array<std::uint16_t, 1 << kLookBits> pass{};
  // Most coefficients of a plan take a few bits with their extra bits, so that two of them, or
  // one and the end of the block, often lie within kPairBits: reading past them takes one look
  // instead of two. kPairSkip bits in all, then the index moves on by (entry >> 5) & 63, or the
  // block ends; kPaired when the entry reads two symbols, which is right only while the first
  // leaves the index below 64. 0 for a first code longer than kLookBits.
  static constexpr int kPairBits = 14;
  static constexpr std::uint16_t kPairSkip = 31, kPairEnd = 1 << 11, kPaired = 1 << 12;
  std::array<std::uint16_t, 1 << kPairBits> pair{};
  // For a DC table: the code of each category, and its length (0: the table has none).
  std::array<std::uint16_t, 16> codeOf{};
  std::array<std::uint8_t, 16> lengthOf{};
};

struct Frame {
  int width = 0, height = 0;
  std::vector<Component> components;  // in scan order once the scan is read
  // Each quantisation table in natural (row by row) order.
  std::array<std::array<std::int32_t, 64>, 4> quant{};
  std::array<bool, 4> quantDefined{};
  std::array<HuffTable, 4> dc{}, ac{};
  int restartInterval = 0;  // MCUs between restart markers, 0 for none
  // A progressive frame, of which only the first scan is read: the DC coefficients, each
  // shifted left by dcShift bits.
  bool progressive = false;
  int dcShift = 0;
  bool sawJfif = false, sawAdobe = false;
  std::size_t heightAt = 0;  // where the frame header holds the picture's height
  int adobeTransform = -1;
  std::size_t entropyStart = 0;
};

[[noreturn]] void Refuse(const char* why) { throw PictureError(why); }

// Where the n-th coefficient of a block in the file's zigzag order goes in the 8 x 8 block; a
// run past the end lands on the last, as in the decoder.
constexpr std::array<int, 80> kNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

int Be16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

// The pair table of an AC table whose one-look table is built.
void BuildPairs(HuffTable& t) {
  constexpr int kBits = HuffTable::kPairBits;
  // The symbol whose code begins `bits` (kBits of them, the first at the top) from bit `from`
  // on, with its code's length, when that code is one look long and ends within the bits.
  const auto symbolAt = [&t](std::uint32_t bits, int from, int& length) -> int {
    const std::uint32_t look =
        ((bits << from) & ((1u << kBits) - 1)) >> (kBits - HuffTable::kLookBits);
    const std::uint16_t entry = t.look[look];
    length = entry >> 8;
    if (entry == 0 || from + length > kBits) return -1;
    return entry & 0xFF;
  };
  for (std::uint32_t bits = 0; bits < (1u << kBits); ++bits) {
    int length = 0;
    const int first = symbolAt(bits, 0, length);
    if (first < 0) continue;
    const int size = first & 15;
    const int run = first >> 4;
    std::uint16_t entry = HuffTable::kKnown;
    if (size == 0) {
      entry |= static_cast<std::uint16_t>(length | (run == 15 ? 16 << 5 : HuffTable::kPairEnd));
      t.pair[bits] = entry;
      continue;
    }
    const int used = length + size;
    const int advance = run + 1;
    t.pair[bits] = static_cast<std::uint16_t>(entry | used | (advance << 5));
    if (used >= kBits) continue;
    int secondLength = 0;
    const int second = symbolAt(bits, used, secondLength);
    if (second < 0) continue;
    const int secondSize = second & 15;
    const int secondRun = second >> 4;
    const int both = used + secondLength + secondSize;
    if (both > kBits) continue;
    entry |= HuffTable::kPaired | static_cast<std::uint16_t>(both);
    if (secondSize != 0) {
      entry |= static_cast<std::uint16_t>((advance + secondRun + 1) << 5);
    } else if (secondRun == 15) {
      entry |= static_cast<std::uint16_t>((advance + 16) << 5);
    } else {
      entry |= static_cast<std::uint16_t>((advance << 5) | HuffTable::kPairEnd);
    }
    t.pair[bits] = entry;
  }
}

// Builds the canonical code of a table as the decoder does, refusing the tables it refuses.
void BuildTable(HuffTable& t, const std::uint8_t* counts, const std::uint8_t* symbols, int n,
                bool dc) {
  t = HuffTable{};
  std::copy(symbols, symbols + n, t.symbols.begin());
  if (dc) {
    for (int i = 0; i < n; ++i) {
      if (symbols[i] > 15) Refuse("таблица Хаффмана JPEG повреждена");
    }
  }
  std::int32_t code = 0;
  int k = 0;
  int longest = 0;
  for (int l = 1; l <= 16; ++l) {
    if (counts[l - 1] != 0) longest = l;
  }
  for (int l = 1; l <= 16; ++l) {
    const int count = counts[l - 1];
    t.maxcode[l] = -1;
    if (count > 0) {
      t.offset[l] = k - code;
      for (int i = 0; i < count; ++i, ++code, ++k) {
        // No code may be all ones, nor longer than its length: the decoder refuses such a table.
        if (code + 1 >= (std::int32_t{1} << l)) Refuse("таблица Хаффмана JPEG повреждена");
        if (dc && t.lengthOf[symbols[k]] == 0) {
          t.codeOf[symbols[k]] = static_cast<std::uint16_t>(code);
          t.lengthOf[symbols[k]] = static_cast<std::uint8_t>(l);
        }
        if (l <= HuffTable::kLookBits) {
          const int shift = HuffTable::kLookBits - l;
          const int symbol = symbols[k];
          const auto entry = static_cast<std::uint16_t>((l << 8) | symbol);
          const int size = symbol & 15;
          const int run = symbol >> 4;
          auto pass = static_cast<std::uint16_t>(HuffTable::kKnown | (l << 11));
          if (size != 0) {
            pass |= static_cast<std::uint16_t>((l + size) | ((run + 1) << 5));
          } else if (run == 15) {
            pass |= static_cast<std::uint16_t>(l | (16 << 5));
          } else {
            pass |= static_cast<std::uint16_t>(l | HuffTable::kEndOfBlock);
          }
          for (int fill = code << shift; fill < (code + 1) << shift; ++fill) {
            t.look[static_cast<std::size_t>(fill)] = entry;
            t.pass[static_cast<std::size_t>(fill)] = pass;
          }
        }
      }
      t.maxcode[l] = code - 1;
    }
    if (l <= longest && code >= (std::int32_t{1} << l)) Refuse("таблица Хаффмана JPEG повреждена");
    code <<= 1;
  }
  if (!dc) BuildPairs(t);
  t.defined = true;
}

void ReadHuffTables(Frame& f, const std::uint8_t* p, int length) {
  int at = 0;
  while (at < length) {
    if (at + 17 > length) Refuse("таблица Хаффмана JPEG обрывается");
    const int kind = p[at] >> 4;
    const int slot = p[at] & 15;
    if (kind > 1 || slot > 3) Refuse("таблица Хаффмана JPEG повреждена");
    const std::uint8_t* counts = p + at + 1;
    int n = 0;
    for (int i = 0; i < 16; ++i) n += counts[i];
    if (n > 256 || at + 17 + n > length) Refuse("таблица Хаффмана JPEG повреждена");
    BuildTable(kind == 0 ? f.dc[slot] : f.ac[slot], counts, p + at + 17, n, kind == 0);
    at += 17 + n;
  }
}

void ReadQuantTables(Frame& f, const std::uint8_t* p, int length) {
  int at = 0;
  while (at < length) {
    const int wide = p[at] >> 4;
    const int slot = p[at] & 15;
    if (wide > 1 || slot > 3) Refuse("таблица квантования JPEG повреждена");
    const int size = 1 + 64 * (wide + 1);
    if (at + size > length) Refuse("таблица квантования JPEG обрывается");
    for (int i = 0; i < 64; ++i) {
      f.quant[slot][kNatural[i]] = wide ? Be16(p + at + 1 + 2 * i) : p[at + 1 + i];
    }
    f.quantDefined[slot] = true;
    at += size;
  }
}

void ReadFrameHeader(Frame& f, const std::uint8_t* p, int length) {
  if (length < 6) Refuse("заголовок кадра JPEG обрывается");
  if (p[0] != 8) Refuse("JPEG не из восьмибитных отсчётов");
  f.height = Be16(p + 1);
  f.width = Be16(p + 3);
  const int n = p[5];
  if (f.width == 0 || f.height == 0) Refuse("в данных JPEG нет картинки");
  if (n != 1 && n != 3) Refuse("цвета этого JPEG программа не читает");
  if (length < 6 + 3 * n) Refuse("заголовок кадра JPEG обрывается");
  f.components.clear();
  for (int i = 0; i < n; ++i) {
    Component c;
    c.id = p[6 + 3 * i];
    c.h = p[7 + 3 * i] >> 4;
    c.v = p[7 + 3 * i] & 15;
    c.quant = p[8 + 3 * i];
    if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quant > 3) {
      Refuse("заголовок кадра JPEG повреждён");
    }
    f.components.push_back(c);
  }
}

void ReadScanHeader(Frame& f, const std::uint8_t* p, int length) {
  if (f.components.empty()) Refuse("в данных JPEG нет картинки");
  if (length < 1) Refuse("заголовок прохода JPEG обрывается");
  const int n = p[0];
  if (length < 4 + 2 * n) Refuse("заголовок прохода JPEG обрывается");
  if (n != static_cast<int>(f.components.size())) {
    Refuse("JPEG из нескольких проходов читается только целиком");
  }
  std::vector<Component> ordered;
  for (int i = 0; i < n; ++i) {
    const int id = p[1 + 2 * i];
    auto it = std::find_if(f.components.begin(), f.components.end(),
                           [id](const Component& c) { return c.id == id; });
    if (it == f.components.end()) Refuse("заголовок прохода JPEG повреждён");
    Component c = *it;
    c.dcTable = p[2 + 2 * i] >> 4;
    c.acTable = p[2 + 2 * i] & 15;
    // A progressive file's DC scan names no AC table it uses.
    if (c.dcTable > 3 || c.acTable > 3 || !f.dc[c.dcTable].defined ||
        (!f.progressive && !f.ac[c.acTable].defined) || !f.quantDefined[c.quant]) {
      Refuse("в JPEG нет таблицы, на которую ссылается проход");
    }
    ordered.push_back(c);
  }
  const std::uint8_t* tail = p + 1 + 2 * n;
  if (f.progressive) {
    // The first scan of a progressive file holds the DC coefficients of every component, or
    // its picture is not one that can be shown from it.
    if (tail[0] != 0 || tail[1] != 0 || (tail[2] >> 4) != 0 || (tail[2] & 15) > 13) {
      Refuse("первый проход JPEG не грубая копия всей картинки");
    }
    f.dcShift = tail[2] & 15;
  } else if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0) {
    Refuse("заголовок прохода JPEG повреждён");
  }
  f.components = std::move(ordered);
}

Frame ReadHeaders(const std::uint8_t* p, std::size_t size, bool firstScan) {
  if (size < 4 || p[0] != 0xFF || p[1] != 0xD8) Refuse("это не файл JPEG");
  Frame f;
  bool sawFrame = false;
  std::size_t at = 2;
  for (;;) {
    if (at + 2 > size) Refuse("данные JPEG обрываются");
    if (p[at] != 0xFF) Refuse("данные JPEG повреждены");
    const std::uint8_t marker = p[at + 1];
    if (marker == 0xFF) {  // fill before a marker
      ++at;
      continue;
    }
    at += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (marker == 0xD9) Refuse("в данных JPEG нет картинки");
    if (at + 2 > size) Refuse("данные JPEG обрываются");
    const int length = Be16(p + at) - 2;
    if (length < 0 || at + 2 + static_cast<std::size_t>(length) > size) {
      Refuse("данные JPEG обрываются");
    }
    const std::uint8_t* body = p + at + 2;
    at += 2 + static_cast<std::size_t>(length);
    switch (marker) {
      case 0xC0:
      case 0xC1:
      case 0xC2:
        if (sawFrame) Refuse("в JPEG два заголовка кадра");
        f.progressive = marker == 0xC2;
        if (f.progressive != firstScan) {
          Refuse(firstScan ? "у JPEG из одного прохода нет грубого первого прохода"
                           : "такой вид JPEG читается только целиком");
        }
        ReadFrameHeader(f, body, length);
        f.heightAt = static_cast<std::size_t>(body - p) + 1;
        sawFrame = true;
        break;
      case 0xC4:
        ReadHuffTables(f, body, length);
        break;
      case 0xDB:
        ReadQuantTables(f, body, length);
        break;
      case 0xDD:
        if (length < 2) Refuse("данные JPEG повреждены");
        f.restartInterval = Be16(body);
        break;
      case 0xE0:
        if (length >= 5 && std::memcmp(body, "JFIF\0", 5) == 0) f.sawJfif = true;
        break;
      case 0xEE:
        if (length >= 12 && std::memcmp(body, "Adobe", 5) == 0) {
          f.sawAdobe = true;
          f.adobeTransform = body[11];
        }
        break;
      case 0xDA:
        if (!sawFrame) Refuse("в данных JPEG нет картинки");
        ReadScanHeader(f, body, length);
        f.entropyStart = at;
        return f;
      default:
        // Progressive, lossless, arithmetic-coded and hierarchical frames.
        if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC8 && marker != 0xCC) {
          Refuse("такой вид JPEG читается только целиком");
        }
        break;  // application data, comments and the like
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Reading the entropy-coded data.

std::uint64_t LoadBe64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

bool HasFF(std::uint64_t v) {
  const std::uint64_t x = ~v;  // a byte of FF is a byte of zero here
  return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
}

// Set when a reader meets a code its table does not have: data that is damaged, or that a
// share read out of step.
thread_local bool tInvalidCode = false;

// The bits ready to be read, the next one at the top. A block is read from a copy of these on
// the stack, which the compiler keeps in registers.
struct Window {
  std::uint64_t buf = 0;
  int bits = 0;

  std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(buf >> (64 - n)); }
  void Skip(int n) {
    buf <<= n;
    bits -= n;
  }
  // n in 1..16.
  std::uint32_t Take(int n) {
    const std::uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // The next symbol of `t`; needs 17 bits ready.
  int Decode(const HuffTable& t) {
    const std::uint16_t entry = t.look[Peek(HuffTable::kLookBits)];
    if (entry != 0) {
      Skip(entry >> 8);
      return entry & 0xFF;
    }
    for (int l = HuffTable::kLookBits + 1; l <= 16; ++l) {
      const auto code = static_cast<std::int32_t>(Peek(l));
      if (code <= t.maxcode[static_cast<std::size_t>(l)]) {
        Skip(l);
        return t.symbols[static_cast<std::size_t>((code + t.offset[static_cast<std::size_t>(l)]) &
                                                  0xFF)];
      }
    }
    Skip(17);  // no such code: the decoder takes it for a zero
    tInvalidCode = true;
    return 0;
  }
};

// The bits of the entropy-coded data from a byte on, with stuffed zero bytes left out and
// zero bits after the first marker, as the decoder reads them. Positions are counted in data
// bits; `Watch` notes where the data of a later share begins, so that two readers can compare
// positions in that share's own count.
class BitReader {
 public:
  BitReader(const std::uint8_t* p, std::size_t end, std::size_t start)
      : p_(p), end_(end), pos_(start), quickEnd_(end) {}

  // Bits read so far.
  std::uint64_t Consumed() const { return loaded_ - static_cast<unsigned>(w_.bits); }
  // True once every bit before the marker or the end has been read.
  bool Exhausted() const { return ended_ && Consumed() >= realBits_; }

  // Asks to note the count of bits loaded when the byte at `at` is reached.
  void Watch(std::size_t at) {
    watch_ = at;
    watchHit_ = false;
    if (!ended_) quickEnd_ = std::min(end_, watch_);
  }
  bool WatchHit() const { return watchHit_; }
  std::uint64_t WatchBits() const { return watchBits_; }

  Window& Bits() { return w_; }
  void Refill() { Refill(w_); }
  // At least 32 bits in `w`, as every symbol with its extra bits needs.
  void Refill(Window& w) {
    if (w.bits >= 32) return;
    if (pos_ + 8 <= quickEnd_) {
      const std::uint64_t v = LoadBe64(p_ + pos_);
      if (!HasFF(v)) {
        const int take = (64 - w.bits) >> 3;
        w.buf |= (v >> (64 - 8 * take)) << (64 - 8 * take - w.bits);
        pos_ += static_cast<std::size_t>(take);
        w.bits += 8 * take;
        loaded_ += static_cast<std::uint64_t>(8 * take);
        return;
      }
    }
    w = FillByBytes(w);
  }

 private:
  [[gnu::noinline]] Window FillByBytes(Window w) {
    while (w.bits <= 56) {
      unsigned b = 0;
      if (!ended_) {
        if (pos_ == watch_) {
          watchBits_ = loaded_;
          watchHit_ = true;
          watch_ = std::numeric_limits<std::size_t>::max();
          quickEnd_ = end_;
        }
        if (pos_ >= end_) {
          End();
        } else if (p_[pos_] != 0xFF) {
          b = p_[pos_++];
        } else if (pos_ + 1 < end_ && p_[pos_ + 1] == 0) {
          b = 0xFF;
          pos_ += 2;
        } else {
          End();
        }
      }
      w.buf |= std::uint64_t{b} << (56 - w.bits);
      w.bits += 8;
      loaded_ += 8;
    }
    return w;
  }
  void End() {
    ended_ = true;
    realBits_ = loaded_;
    quickEnd_ = 0;
  }

  const std::uint8_t* p_;
  std::size_t end_;
  std::size_t pos_;
  std::size_t quickEnd_;  // bytes before it may be loaded eight at a time
  Window w_;
  std::uint64_t loaded_ = 0;
  bool ended_ = false;
  std::uint64_t realBits_ = std::numeric_limits<std::uint64_t>::max();
  std::size_t watch_ = std::numeric_limits<std::size_t>::max();
  bool watchHit_ = false;
  std::uint64_t watchBits_ = 0;
};

int Extend(std::uint32_t v, int s) {
  const auto x = static_cast<int>(v);
  return x < (1 << (s - 1)) ? x - (1 << s) + 1 : x;
}

// The coefficients that the 2 x 2 inverse DCT below reads, by their place in the zigzag order:
// rows and columns 0, 1, 3, 5 and 7.
constexpr std::array<bool, 80> kHalfNeeds = [] {
  std::array<bool, 80> needs{};
  for (std::size_t i = 0; i < needs.size(); ++i) {
    const int row = kNatural[i] / 8, col = kNatural[i] % 8;
    needs[i] = (row < 2 || row % 2 == 1) && (col < 2 || col % 2 == 1);
  }
  return needs;
}();

// A component sampled at half the finest rate both ways is shown at 1/8 by the decoder's 2 x 2
// reduced inverse DCT, which needs the coefficients in rows and columns 1, 3, 5 and 7 too. Its
// arithmetic is split here at the DC coefficient: everything but the DC is worked out while
// the block is read, and the four pixels follow once the DC is known.
//
// Each pixel is Limit((DC * 2^17 + A) >> 20) for a sum A of everything else, with the
// rounding. As DC * 2^17 is a whole multiple of 2^17, that is Limit((DC + (A >> 17)) >> 3);
// and Limit reads ten bits of its argument only, so A >> 17 is kept modulo 2^13.
struct Half {
  std::array<std::uint16_t, 4> rest;  // (A >> 17) mod 2^13 of each pixel, rows then columns
};

constexpr std::int64_t kC1 = 29692, kC3 = -10426, kC5 = 6967, kC7 = -5906;  // 13 fraction bits

std::int64_t Descale(std::int64_t x, int n) { return (x + (std::int64_t{1} << (n - 1))) >> n; }

constexpr std::uint16_t kRestMask = (1 << 13) - 1;

// A block whose coefficients but the DC are all zero: A is the rounding alone.
constexpr Half kFlatHalf{{4, 4, 4, 4}};

Half HalfOf(const std::int16_t* coef, const std::array<std::int32_t, 64>& q) {
  const auto z = [&](int row, int col) {
    return std::int64_t{coef[row * 8 + col]} * q[static_cast<std::size_t>(row * 8 + col)];
  };
  const auto oddOfColumn = [&](int col) {
    return z(7, col) * kC7 + z(5, col) * kC5 + z(3, col) * kC3 + z(1, col) * kC1;
  };
  // First pass, columns 1, 3, 5, 7 whole; column 0 without its DC term.
  std::int64_t ws[2][8] = {};
  for (const int col : {1, 3, 5, 7}) {
    const std::int64_t even = z(0, col) * (std::int64_t{1} << 15);
    const std::int64_t odd = oddOfColumn(col);
    ws[0][col] = Descale(even + odd, 13);
    ws[1][col] = Descale(even - odd, 13);
  }
  const std::int64_t odd0 = oddOfColumn(0);
  // DC * 2^15 is a whole multiple of 2^13, so it comes out of the first pass's rounding whole.
  const std::int64_t column[2] = {Descale(odd0, 13), Descale(-odd0, 13)};
  Half h{};
  for (int row = 0; row < 2; ++row) {
    const std::int64_t odd =
        ws[row][7] * kC7 + ws[row][5] * kC5 + ws[row][3] * kC3 + ws[row][1] * kC1;
    const std::int64_t even = column[row] * (std::int64_t{1} << 15) + (std::int64_t{1} << 19);
    for (int sign = 0; sign < 2; ++sign) {
      const std::int64_t a = (sign == 0 ? even + odd : even - odd) >> 17;
      h.rest[static_cast<std::size_t>(row * 2 + sign)] =
          static_cast<std::uint16_t>(static_cast<std::uint64_t>(a) & kRestMask);
    }
  }
  return h;
}

// The decoder's limit on a pixel after the inverse DCT: clamped within half a range of either
// end, wrapped beyond that.
int Limit(std::int64_t x) {
  const auto i = static_cast<int>(x & 1023);
  if (i < 128) return i + 128;
  if (i < 512) return 255;
  if (i < 896) return 0;
  return i - 896;
}

// The four pixels of a half-rate block, rows then columns.
std::array<int, 4> HalfPixels(const Half& h, std::int64_t dequantisedDc) {
  std::array<int, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint64_t sum = static_cast<std::uint64_t>(dequantisedDc) + h.rest[i];
    out[i] = Limit(static_cast<std::int64_t>((sum & kRestMask) >> 3));
  }
  return out;
}

// One block: its DC difference, with every AC coefficient read past, or, for a half-rate
// block, kept in `half`. Without an AC table (a progressive file's DC scan) the block ends
// after its DC.
int ReadBlock(BitReader& r, const HuffTable& dc, const HuffTable* ac,
              const std::array<std::int32_t, 64>* quant, Half* half) {
  Window w = r.Bits();
  struct PutBack {
    BitReader& r;
    Window& w;
    ~PutBack() { r.Bits() = w; }
  } putBack{r, w};
  int diff = 0;
  const int s = w.Decode(dc);
  if (s != 0) diff = Extend(w.Take(s), s);
  if (ac == nullptr) {  // a DC scan: no AC coefficient is known yet
    if (half != nullptr) *half = kFlatHalf;
    return diff;
  }
  if (half == nullptr) {
    for (int k = 1; k < 64;) {
      r.Refill(w);
      const std::uint16_t pair = ac->pair[w.Peek(HuffTable::kPairBits)];
      if ((pair & HuffTable::kPaired) == 0 || k + ((pair >> 5) & 63) < 64) {
        if (pair != 0) {
          w.Skip(pair & HuffTable::kPairSkip);
          if ((pair & HuffTable::kPairEnd) != 0) break;
          k += (pair >> 5) & 63;
          continue;
        }
      }
      const std::uint16_t pass = ac->pass[w.Peek(HuffTable::kLookBits)];
      if (pass != 0) {
        w.Skip(pass & HuffTable::kSkipMask);
        if ((pass & HuffTable::kEndOfBlock) != 0) break;
        k += (pass >> 5) & 31;
        continue;
      }
      const int rs = w.Decode(*ac);
      const int size = rs & 15;
      const int run = rs >> 4;
      if (size != 0) {
        k += run + 1;
        w.Skip(size);
      } else {
        if (run != 15) break;
        k += 16;
      }
    }
    return diff;
  }
  std::int16_t coef[64];
  std::fill(coef, coef + 64, std::int16_t{0});
  // Most colour blocks of a plan keep no coefficient that the inverse DCT reads.
  bool kept = false;
  for (int k = 1; k < 64;) {
    r.Refill(w);
    const std::uint16_t pass = ac->pass[w.Peek(HuffTable::kLookBits)];
    if (pass != 0) {
      const int length = (pass >> 11) & 15;
      if ((pass & HuffTable::kEndOfBlock) != 0) {
        w.Skip(length);
        break;
      }
      const int advance = (pass >> 5) & 31;
      const int size = (pass & HuffTable::kSkipMask) - length;
      const int at = k + advance - 1;
      if (size != 0 && kHalfNeeds[static_cast<std::size_t>(at)]) {
        kept = true;
        w.Skip(length);
        coef[kNatural[static_cast<std::size_t>(at)]] =
            static_cast<std::int16_t>(Extend(w.Take(size), size));
      } else {
        w.Skip(pass & HuffTable::kSkipMask);
      }
      k += advance;
      continue;
    }
    // A long code: one coefficient the slow way.
    const int rs = w.Decode(*ac);
    const int size = rs & 15;
    const int run = rs >> 4;
    if (size != 0) {
      k += run;
      kept = kept || kHalfNeeds[static_cast<std::size_t>(k)];
      coef[kNatural[static_cast<std::size_t>(k)]] =
          static_cast<std::int16_t>(Extend(w.Take(size), size));
      ++k;
    } else {
      if (run != 15) break;
      k += 16;
    }
  }
  // No coefficient gives nothing but zeros, worked out or not.
  *half = kept ? HalfOf(coef, *quant) : kFlatHalf;
  return diff;
}

// How one block of an MCU is read, and where it puts its samples.
struct BlockPlace {
  int component = 0;
  int bx = 0, by = 0;  // the block's place in the component's blocks of the MCU
  int h = 1, v = 1;    // the component's blocks per MCU
  bool half = false;
  const HuffTable* dc = nullptr;
  const HuffTable* ac = nullptr;  // none in a progressive file's DC scan
  const std::array<std::int32_t, 64>* quant = nullptr;
};

// Block `i` of component `c`, of which an MCU holds h x v.
BlockPlace PlaceOf(const Frame& f, int c, int i, int h, int v) {
  const Component& comp = f.components[static_cast<std::size_t>(c)];
  BlockPlace place;
  place.component = c;
  place.bx = i % h;
  place.by = i / h;
  place.h = h;
  place.v = v;
  place.dc = &f.dc[static_cast<std::size_t>(comp.dcTable)];
  place.ac = f.progressive ? nullptr : &f.ac[static_cast<std::size_t>(comp.acTable)];
  place.quant = &f.quant[static_cast<std::size_t>(comp.quant)];
  return place;
}

// The blocks of one MCU.
struct Layout {
  std::vector<BlockPlace> places;
  int halvesPerMcu = 0;
  std::int64_t mcus = 0;
  // Each share notes where every MCU it reads begins (the picture cut into bands needs them).
  bool keepMcuStarts = false;
  int BlocksPerMcu() const { return static_cast<int>(places.size()); }
  std::int64_t Blocks() const { return mcus * BlocksPerMcu(); }
};

// A component's samples at 1/8: one per block, or 2 x 2 for a half-rate component.
struct Plane {
  // Left unset until the blocks are put, which writes every sample once.
  std::unique_ptr<std::uint8_t[]> samples;
  std::size_t size = 0;
  std::int64_t across = 0;
  int h = 1, v = 1;  // picture pixels at 1/8 per sample, across and down
};

// The samples of every component, which each block writes as soon as its DC is known. Blocks
// write samples of their own only, so any number of threads may put blocks at once.
struct Samples {
  std::vector<Plane> planes;
  const std::vector<BlockPlace>* places = nullptr;  // the layout's
  std::int64_t mcusAcross = 0;
  int shift = 0;

  // A block's place, followed from block to block without dividing.
  struct Cursor {
    std::int64_t mcuColumn = 0, mcuRow = 0;
    std::size_t inMcu = 0;
  };
  Cursor At(std::size_t g) const {
    const auto perMcu = places->size();
    const auto mcu = static_cast<std::int64_t>(g / perMcu);
    return {mcu % mcusAcross, mcu / mcusAcross, g % perMcu};
  }
  void Next(Cursor& c) const {
    if (++c.inMcu < places->size()) return;
    c.inMcu = 0;
    if (++c.mcuColumn < mcusAcross) return;
    c.mcuColumn = 0;
    ++c.mcuRow;
  }

  void Put(const Cursor& c, std::int64_t dc, const Half* half) {
    const BlockPlace& place = (*places)[c.inMcu];
    Plane& plane = planes[static_cast<std::size_t>(place.component)];
    const std::int64_t col = c.mcuColumn * place.h + place.bx;
    const std::int64_t row = c.mcuRow * place.v + place.by;
    // As the decoder stores a coefficient: shifted for a progressive DC scan, then cut to 16
    // bits.
    const auto coefficient =
        static_cast<std::int16_t>(static_cast<std::uint64_t>(dc) << static_cast<unsigned>(shift));
    const std::int64_t value = std::int64_t{coefficient} * (*place.quant)[0];
    std::uint8_t* samples = plane.samples.get();
    if (!place.half) {
      samples[row * plane.across + col] = static_cast<std::uint8_t>(Limit(Descale(value, 3)));
      return;
    }
    const std::array<int, 4> four = HalfPixels(*half, value);
    std::uint8_t* at = samples + row * 2 * plane.across + col * 2;
    at[0] = static_cast<std::uint8_t>(four[0]);
    at[1] = static_cast<std::uint8_t>(four[1]);
    at[plane.across] = static_cast<std::uint8_t>(four[2]);
    at[plane.across + 1] = static_cast<std::uint8_t>(four[3]);
  }
};

// ---------------------------------------------------------------------------------------------
// Without restart markers: shares that agree where a block begins.

struct BlockStart {
  std::uint64_t at;     // data bits from the share's first byte
  std::uint32_t block;  // the share's own count
  std::uint32_t inMcu;
  std::uint32_t halves;  // half-rate blocks before it in the share
};

struct Share {
  std::size_t start = 0;
  // The first block starts this share's reader met inside the share.
  std::vector<BlockStart> starts;
  std::atomic<bool> startsReady{false};
  std::vector<std::int16_t> diffs;
  std::vector<Half> halves;
  // Where this share's reading came into step with a later share's: that share, the index in
  // its `starts`, and this share's own counts there. -1: it never did.
  int joined = -1;
  std::size_t joinedAt = 0;
  std::uint64_t joinedBlock = 0;
  std::uint64_t joinedHalves = 0;
  // The DC differences of each component read, added up: the share's part of the DCs before
  // every later block.
  std::array<std::int64_t, 4> total{};
  // Where each MCU the share read begins, data bits from its first byte, when the layout asks.
  std::vector<std::uint64_t> mcuStarts;
  // The last block (the share's own count) in which a code its table lacks was met; before the
  // share came into step that is only its reading out of step. -1: none.
  std::int64_t lastInvalid = -1;
  bool failed = false;
};

// Shares fall into step within a hundred blocks in real files; one that has not after so many
// is passed over, and the share before it reads on into the next.
constexpr std::size_t kStartsKept = 4096;

// Below this many bytes a share of its own costs more in threads than it saves.
constexpr std::size_t kLeastShare = 4096;

// Runs work(0) .. work(count - 1) at once, work(0) on the calling thread. Without threads to
// spare, what found none runs on the calling thread too, the last first: a share waits only
// for later ones.
template <class Work>
void RunInParallel(std::size_t count, const Work& work) {
  std::vector<std::thread> workers;
  std::size_t started = 1;
  const auto rest = [&] {
    for (std::size_t i = count; i-- > started;) work(i);
  };
  try {
    workers.reserve(count);
    for (; started < count; ++started) workers.emplace_back(work, started);
  } catch (const std::system_error&) {
    rest();
  } catch (const std::bad_alloc&) {
    rest();
  }
  if (count > 0) work(std::size_t{0});
  for (std::thread& t : workers) t.join();
}

void Publish(Share& s) {
  s.startsReady.store(true, std::memory_order_release);
  s.startsReady.notify_all();
}

void ReadShare(std::vector<Share>& shares, std::size_t index, const std::uint8_t* p,
               std::size_t end, const Layout& layout) {
  Share& own = shares[index];
  struct PublishOnExit {
    Share& s;
    ~PublishOnExit() {
      if (!s.startsReady.load(std::memory_order_relaxed)) Publish(s);
    }
  } publishOnExit{own};
  std::array<std::int64_t, 4> running{};
  struct TotalOnExit {
    Share& s;
    const std::array<std::int64_t, 4>& running;
    ~TotalOnExit() { s.total = running; }
  } totalOnExit{own, running};

  BitReader r(p, end, own.start);
  std::size_t next = index + 1;  // the later share whose block starts are looked for
  if (next < shares.size()) r.Watch(shares[next].start);
  bool comparing = false;
  std::uint64_t base = 0;
  std::size_t look = 0;
  // A later share comes into step after at most kStartsKept blocks of its own: so many more
  // let it reach the picture's last block from there.
  const auto total = static_cast<std::uint64_t>(layout.Blocks()) + (index == 0 ? 0 : kStartsKept);
  std::uint32_t inMcu = 0;
  try {
    for (std::uint64_t block = 0; block < total; ++block) {
      r.Refill();
      if (r.Exhausted()) return;
      const std::uint64_t at = r.Consumed();
      if (!comparing && r.WatchHit()) {
        // Past this share's end: its block starts are all there.
        if (next == index + 1 && !own.startsReady.load(std::memory_order_relaxed)) Publish(own);
        Share& later = shares[next];
        later.startsReady.wait(false, std::memory_order_acquire);
        comparing = true;
        base = r.WatchBits();
        look = 0;
      }
      if (!comparing && next == index + 1 && own.starts.size() < kStartsKept) {
        own.starts.push_back({at, static_cast<std::uint32_t>(block), inMcu,
                              static_cast<std::uint32_t>(own.halves.size())});
        if (own.starts.size() == kStartsKept) Publish(own);
      }
      if (comparing && at >= base) {
        const std::vector<BlockStart>& theirs = shares[next].starts;
        const std::uint64_t rel = at - base;
        while (look < theirs.size() && theirs[look].at < rel) ++look;
        if (look < theirs.size() && theirs[look].at == rel && theirs[look].inMcu == inMcu) {
          own.joined = static_cast<int>(next);
          own.joinedAt = look;
          own.joinedBlock = block;
          own.joinedHalves = own.halves.size();
          return;
        }
        if (look == theirs.size()) {
          // Never in step inside that share: look in the one after it.
          comparing = false;
          ++next;
          if (next < shares.size()) r.Watch(shares[next].start);
        }
      }
      Half half;
      const BlockPlace& place = layout.places[inMcu];
      if (layout.keepMcuStarts && inMcu == 0) own.mcuStarts.push_back(at);
      tInvalidCode = false;
      const auto diff = static_cast<std::int16_t>(
          ReadBlock(r, *place.dc, place.ac, place.quant, place.half ? &half : nullptr));
      if (tInvalidCode) own.lastInvalid = static_cast<std::int64_t>(block);
      own.diffs.push_back(diff);
      running[static_cast<std::size_t>(place.component)] += diff;
      if (place.half) own.halves.push_back(half);
      if (++inMcu == static_cast<std::uint32_t>(layout.BlocksPerMcu())) inMcu = 0;
    }
  } catch (const std::bad_alloc&) {
    own.failed = true;
  }
}

// A share's blocks from where the share before came into step with it to where it came into
// step with a later one.
struct Segment {
  const Share* share;
  std::uint64_t from, to, halvesFrom, halvesTo;
  std::size_t g, h;                    // where its first block and half go
  std::array<std::int64_t, 4> last{};  // each component's DC before its first block
};

// The shares read, and the chain of segments that they give from the first block on.
struct Chain {
  std::vector<Share> shares;
  std::vector<Segment> segments;
  std::size_t blocks = 0;  // that the segments hold
  // No segment met a code its table lacks, and every share had the memory it needed.
  bool clean = true;
};

Chain ReadChain(const std::uint8_t* p, std::size_t begin, std::size_t end, const Layout& layout,
                int threads) {
  const std::size_t span = end - begin;
  const auto count =
      std::clamp<std::size_t>(span / kLeastShare, 1, static_cast<std::size_t>(threads));
  Chain chain;
  std::vector<Share>& shares = chain.shares;
  shares = std::vector<Share>(count);
  const auto perMcu = static_cast<std::size_t>(layout.BlocksPerMcu());
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t s = begin + span * i / count;
    // Never on a stuffed zero: both readers must count the share's bits from the same byte.
    if (i > 0 && s > begin && p[s - 1] == 0xFF && p[s] == 0x00) ++s;
    shares[i].start = s;
    // What a share of average density needs, and a little over, so that most never grow.
    const std::size_t expected = static_cast<std::size_t>(layout.Blocks()) / count * 9 / 8 + 1024;
    shares[i].diffs.reserve(expected);
    shares[i].halves.reserve(expected * static_cast<std::size_t>(layout.halvesPerMcu) / perMcu);
    shares[i].starts.reserve(kStartsKept);
    if (layout.keepMcuStarts) shares[i].mcuStarts.reserve(expected / perMcu + 1);
  }
  // Without threads to spare the rest are read on this thread, the last first: a share only
  // ever waits for later ones.
  RunInParallel(count, [&](std::size_t i) { ReadShare(shares, i, p, end, layout); });

  // Follow the shares from the first, each up to where it came into step with a later one.
  const auto blocks = static_cast<std::size_t>(layout.Blocks());
  const auto halves = static_cast<std::size_t>(layout.mcus * layout.halvesPerMcu);
  std::vector<Segment>& segments = chain.segments;
  std::size_t g = 0, h = 0;
  for (std::size_t share = 0, from = 0, halvesFrom = 0;;) {
    const Share& s = shares[share];
    if (s.failed) throw std::bad_alloc();
    std::uint64_t to = s.joined >= 0 ? s.joinedBlock : s.diffs.size();
    std::uint64_t halvesTo = s.joined >= 0 ? s.joinedHalves : s.halves.size();
    to = std::min<std::uint64_t>(to, from + (blocks - g));
    halvesTo = std::min<std::uint64_t>(halvesTo, halvesFrom + (halves - h));
    segments.push_back({&s, from, to, halvesFrom, halvesTo, g, h});
    if (s.lastInvalid >= static_cast<std::int64_t>(from)) chain.clean = false;
    g += to - from;
    h += halvesTo - halvesFrom;
    if (s.joined < 0 || g >= blocks) break;
    const auto later = static_cast<std::size_t>(s.joined);
    from = shares[later].starts[s.joinedAt].block;
    halvesFrom = shares[later].starts[s.joinedAt].halves;
    share = later;
  }
  chain.blocks = g;
  // The DC differences add up along the whole picture. A segment adds what its share read up to
  // its end, less what the share read before the segment began: the blocks up to where the
  // share before came into step with it, a few dozen as a rule.
  for (std::size_t i = 1; i < segments.size(); ++i) {
    const Segment& before = segments[i - 1];
    std::array<std::int64_t, 4> sum = before.share->total;
    std::size_t inMcu = 0;
    for (std::uint64_t b = 0; b < before.from; ++b) {
      sum[static_cast<std::size_t>(layout.places[inMcu].component)] -= before.share->diffs[b];
      if (++inMcu == layout.places.size()) inMcu = 0;
    }
    for (std::size_t c = 0; c < 4; ++c) segments[i].last[c] = before.last[c] + sum[c];
  }
  return chain;
}

void ReadWithoutRestarts(const std::uint8_t* p, std::size_t begin, std::size_t end,
                         const Layout& layout, int threads, Samples& out) {
  const Chain chain = ReadChain(p, begin, end, layout, threads);
  const std::vector<Segment>& segments = chain.segments;
  std::size_t g = chain.blocks;
  const auto blocks = static_cast<std::size_t>(layout.Blocks());
  RunInParallel(segments.size(), [&](std::size_t i) {
    const Segment& seg = segments[i];
    std::array<std::int64_t, 4> last = seg.last;
    Samples::Cursor at = out.At(seg.g);
    const Half* half = seg.share->halves.data() + seg.halvesFrom;
    const Half* halvesEnd = seg.share->halves.data() + seg.halvesTo;
    for (std::uint64_t b = seg.from; b < seg.to; ++b) {
      const BlockPlace& place = layout.places[at.inMcu];
      last[place.component] += seg.share->diffs[b];
      // Each half-rate block left one half; should one be missing, the block comes out flat.
      const Half* kept = !place.half ? nullptr : half < halvesEnd ? half++ : &kFlatHalf;
      out.Put(at, last[place.component], kept);
      out.Next(at);
    }
  });
  // Mid-grey, what a zero DC gives, for blocks the data never reaches.
  for (Samples::Cursor at = out.At(g); g < blocks; ++g, out.Next(at)) out.Put(at, 0, &kFlatHalf);
}

// ---------------------------------------------------------------------------------------------
// With restart markers: each interval on its own, from its marker.

// The restart markers whose FF lies in [q, to): where each one's interval begins, in `found`;
// `scanEnd` becomes the first other marker, which ends the scan.
void FindRestarts(const std::uint8_t* p, std::size_t end, std::size_t q, std::size_t to,
                  std::vector<std::size_t>& found, std::size_t& scanEnd) {
  while (q < to) {
    const void* ff = std::memchr(p + q, 0xFF, to - q);
    if (ff == nullptr) return;
    const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - p);
    if (at + 1 >= end) return;
    const std::uint8_t next = p[at + 1];
    if (next >= 0xD0 && next <= 0xD7) {
      found.push_back(at + 2);
    } else if (next != 0x00 && next != 0xFF) {
      scanEnd = at;
      return;
    }
    q = at + 1;
  }
}

void ReadWithRestarts(const std::uint8_t* p, std::size_t begin, std::size_t end,
                      const Layout& layout, int interval, int threads, Samples& out) {
  const std::size_t span = end - begin;
  const auto count =
      std::clamp<std::size_t>(span / kLeastShare, 1, static_cast<std::size_t>(threads));
  const auto runInShares = [count](const auto& work) { RunInParallel(count, work); };
  // Where each interval's data begins; a marker belongs to the share of bytes that holds its FF.
  std::vector<std::vector<std::size_t>> found(count);
  std::vector<std::size_t> scanEnds(count, end);
  std::atomic<bool> outOfMemory{false};
  runInShares([&](std::size_t i) {
    const std::size_t to = begin + span * (i + 1) / count;
    std::size_t q = begin + span * i / count;
    try {
      FindRestarts(p, end, q, to, found[i], scanEnds[i]);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    }
  });
  if (outOfMemory) throw std::bad_alloc();
  const std::size_t scanEnd = *std::min_element(scanEnds.begin(), scanEnds.end());
  const std::int64_t intervals = (layout.mcus + interval - 1) / interval;
  std::vector<std::size_t> starts{begin};
  for (const auto& list : found) {
    for (std::size_t s : list) {
      if (s <= scanEnd && static_cast<std::int64_t>(starts.size()) < intervals) {
        starts.push_back(s);
      }
    }
  }

  runInShares([&](std::size_t i) {
    const std::size_t first = starts.size() * i / count;
    const std::size_t last = starts.size() * (i + 1) / count;
    for (std::size_t k = first; k < last; ++k) {
      BitReader r(p, end, starts[k]);
      std::array<std::int64_t, 4> prediction{};
      const std::int64_t mcuFrom = static_cast<std::int64_t>(k) * interval;
      const std::int64_t mcuTo = std::min<std::int64_t>(mcuFrom + interval, layout.mcus);
      auto g = static_cast<std::size_t>(mcuFrom * layout.BlocksPerMcu());
      const auto gEnd = static_cast<std::size_t>(mcuTo * layout.BlocksPerMcu());
      for (Samples::Cursor at = out.At(g); g < gEnd; ++g, out.Next(at)) {
        r.Refill();
        if (r.Exhausted()) break;  // the rest of the interval stays mid-grey
        const BlockPlace& place = layout.places[at.inMcu];
        Half half;
        Half* const kept = place.half ? &half : nullptr;
        prediction[place.component] += ReadBlock(r, *place.dc, place.ac, place.quant, kept);
        out.Put(at, prediction[place.component], kept);
      }
    }
  });
}

// ---------------------------------------------------------------------------------------------
// From coefficients to pixels, as the decoder does at 1/8.

struct YccToRgb {
  YccToRgb() {
    constexpr int kHalf = 1 << 15;
    const auto fix = [](double v) { return static_cast<std::int32_t>(v * 65536.0 + 0.5); };
    for (int i = 0; i < 256; ++i) {
      const int x = i - 128;
      crR[static_cast<std::size_t>(i)] = (fix(1.40200) * x + kHalf) >> 16;
      cbB[static_cast<std::size_t>(i)] = (fix(1.77200) * x + kHalf) >> 16;
      crG[static_cast<std::size_t>(i)] = -fix(0.71414) * x;
      cbG[static_cast<std::size_t>(i)] = -fix(0.34414) * x + kHalf;
    }
  }
  std::array<std::int32_t, 256> crR{}, cbB{}, crG{}, cbG{};
};

int Clamp255(int v) { return std::clamp(v, 0, 255); }

JpegPart DecodeDc(const QByteArray& data, std::int64_t maxPicturePixels, std::int64_t maxPartPixels,
                  int threads, bool firstScan) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData());
  std::size_t size = static_cast<std::size_t>(data.size());
  const Frame f = ReadHeaders(p, size, firstScan);
  // The later scans of a progressive file are none of the shares' business.
  if (f.progressive) size = EntropyCodedDataEnd(p, f.entropyStart, size);
  const std::int64_t width = f.width;
  const std::int64_t height = f.height;
  CheckJpegClaims(width, height, data.size(), true, maxPicturePixels);
  const std::int64_t outWidth = (width + 7) / 8;
  const std::int64_t outHeight = (height + 7) / 8;
  if (outWidth * outHeight > maxPartPixels) {
    throw PictureError("часть картинки слишком велика для быстрого показа");
  }
  const int n = static_cast<int>(f.components.size());
  if (n == 3) {
    const bool rgb =
        !f.sawJfif && (f.sawAdobe ? f.adobeTransform == 0
                                  : f.components[0].id == 'R' && f.components[1].id == 'G' &&
                                        f.components[2].id == 'B');
    if (rgb) throw PictureError("цвета этого JPEG читаются только целиком");
  }

  int hmax = 1, vmax = 1;
  for (const Component& c : f.components) {
    hmax = std::max(hmax, c.h);
    vmax = std::max(vmax, c.v);
  }
  // Per component: blocks per MCU across and down, and the size of its inverse DCT at 1/8 (the
  // decoder takes 2 x 2 for a component at half the finest rate both ways).
  Samples out;
  std::vector<Plane>& planes = out.planes;
  planes.resize(static_cast<std::size_t>(n));
  std::vector<int> dctSize(static_cast<std::size_t>(n), 1);
  Layout layout;
  std::int64_t mcusAcross = 0;
  std::int64_t mcusDown = 0;
  for (int c = 0; c < n; ++c) {
    const Component& comp = f.components[static_cast<std::size_t>(c)];
    const int h = n == 1 ? 1 : comp.h;
    const int v = n == 1 ? 1 : comp.v;
    int dct = 1;
    while (dct < 8 && hmax % (comp.h * dct * 2) == 0 && vmax % (comp.v * dct * 2) == 0) dct *= 2;
    if (n == 1) dct = 1;
    if (dct > 2 || hmax % (comp.h * dct) != 0 || vmax % (comp.v * dct) != 0) {
      throw PictureError("такое прореживание цвета читается только целиком");
    }
    dctSize[static_cast<std::size_t>(c)] = dct;
    Plane& plane = planes[static_cast<std::size_t>(c)];
    plane.h = n == 1 ? 1 : hmax / (comp.h * dct);
    plane.v = n == 1 ? 1 : vmax / (comp.v * dct);
    for (int i = 0; i < h * v; ++i) {
      BlockPlace place = PlaceOf(f, c, i, h, v);
      place.half = dct == 2;
      layout.places.push_back(place);
      if (dct == 2) ++layout.halvesPerMcu;
    }
  }
  if (layout.places.size() > 10) Refuse("заголовок кадра JPEG повреждён");
  if (n == 1) {
    mcusAcross = outWidth;
    mcusDown = outHeight;
  } else {
    mcusAcross = (width + 8 * hmax - 1) / (8 * hmax);
    mcusDown = (height + 8 * vmax - 1) / (8 * vmax);
  }
  layout.mcus = mcusAcross * mcusDown;

  out.places = &layout.places;
  out.mcusAcross = mcusAcross;
  out.shift = f.dcShift;
  for (int c = 0; c < n; ++c) {
    const Component& comp = f.components[static_cast<std::size_t>(c)];
    const int h = n == 1 ? 1 : comp.h;
    const int v = n == 1 ? 1 : comp.v;
    const int dct = dctSize[static_cast<std::size_t>(c)];
    Plane& plane = planes[static_cast<std::size_t>(c)];
    plane.across = mcusAcross * h * dct;
    // Mid-grey, what a zero DC gives, for blocks the data never reaches.
    plane.size = static_cast<std::size_t>(plane.across * mcusDown * v * dct);
    plane.samples.reset(new std::uint8_t[plane.size]);
  }
  const int shares = std::max(1, threads);
  if (f.restartInterval > 0) {
    // Mid-grey, what a zero DC gives, for what an interval's data never reaches.
    for (Plane& plane : planes) std::fill_n(plane.samples.get(), plane.size, std::uint8_t{128});
    ReadWithRestarts(p, f.entropyStart, size, layout, f.restartInterval, shares, out);
  } else {
    ReadWithoutRestarts(p, f.entropyStart, size, layout, shares, out);
  }

  QImage image(static_cast<int>(outWidth), static_cast<int>(outHeight), QImage::Format_RGB32);
  if (image.isNull()) throw PictureError("не хватает памяти для части картинки");
  static const YccToRgb ycc;
  // Taken once: the bands write into the image from several threads.
  std::uint8_t* bits = image.bits();
  const qsizetype bytesPerLine = image.bytesPerLine();
  // Which sample of each component's row every pixel takes, worked out once rather than divided
  // out for every pixel.
  std::array<std::vector<std::int32_t>, 3> sampleOf;
  if (n == 3) {
    for (std::size_t c = 0; c < 3; ++c) {
      sampleOf[c].resize(static_cast<std::size_t>(outWidth));
      for (std::int32_t ox = 0; ox < outWidth; ++ox) {
        sampleOf[c][static_cast<std::size_t>(ox)] = ox / planes[c].h;
      }
    }
  }
  // Colours in bands of MCU rows: an MCU row is a whole number of rows of every component's
  // samples and of the picture at 1/8.
  const auto band = [&](std::int64_t firstRow, std::int64_t endRow) {
    const int rowsPerMcu = n == 1 ? 1 : vmax;
    const int oyEnd = static_cast<int>(std::min<std::int64_t>(endRow * rowsPerMcu, outHeight));
    for (int oy = static_cast<int>(firstRow * rowsPerMcu); oy < oyEnd; ++oy) {
      auto* line = reinterpret_cast<std::uint32_t*>(bits + oy * bytesPerLine);
      const auto rowOf = [&](int c) {
        const Plane& plane = planes[static_cast<std::size_t>(c)];
        return plane.samples.get() + oy / plane.v * plane.across;
      };
      if (n == 1) {
        const std::uint8_t* y = rowOf(0);
        for (int ox = 0; ox < outWidth; ++ox) line[ox] = 0xFF000000u | 0x010101u * y[ox];
        continue;
      }
      const std::uint8_t* y = rowOf(0);
      const std::uint8_t* cb = rowOf(1);
      const std::uint8_t* cr = rowOf(2);
      const std::int32_t* x0 = sampleOf[0].data();
      const std::int32_t* x1 = sampleOf[1].data();
      const std::int32_t* x2 = sampleOf[2].data();
      for (int ox = 0; ox < outWidth; ++ox) {
        const int luma = y[x0[ox]];
        const auto blueness = static_cast<std::size_t>(cb[x1[ox]]);
        const auto redness = static_cast<std::size_t>(cr[x2[ox]]);
        const int red = Clamp255(luma + ycc.crR[redness]);
        const int green = Clamp255(luma + ((ycc.cbG[blueness] + ycc.crG[redness]) >> 16));
        const int blue = Clamp255(luma + ycc.cbB[blueness]);
        line[ox] = 0xFF000000u | (static_cast<std::uint32_t>(red) << 16) |
                   (static_cast<std::uint32_t>(green) << 8) | static_cast<std::uint32_t>(blue);
      }
    }
  };
  const auto bands = static_cast<std::size_t>(std::clamp<std::int64_t>(mcusDown / 4, 1, shares));
  RunInParallel(bands, [&](std::size_t i) {
    band(mcusDown * static_cast<std::int64_t>(i) / static_cast<std::int64_t>(bands),
         mcusDown * static_cast<std::int64_t>(i + 1) / static_cast<std::int64_t>(bands));
  });

  JpegPart part;
  part.picture = QSize(f.width, f.height);
  part.scale = 8;
  part.image = std::move(image);
  return part;
}

// ---------------------------------------------------------------------------------------------
// The picture cut into bands of MCU rows, each a JPEG of its own.

// Bits written into entropy-coded data: a byte of FF is followed by a stuffed zero.
class BitWriter {
 public:
  explicit BitWriter(QByteArray& out) : out_(out) {}
  // The low `n` (up to 32) bits of `bits`.
  void Put(std::uint32_t bits, int n) {
    if (n == 0) return;
    acc_ = (acc_ << n) | (bits & ((std::uint64_t{1} << n) - 1));
    count_ += n;
    while (count_ >= 8) {
      count_ -= 8;
      const auto b = static_cast<char>((acc_ >> count_) & 0xFF);
      out_.append(b);
      if (b == static_cast<char>(0xFF)) out_.append('\0');
    }
  }
  // Ones up to the next whole byte, as an encoder pads the end of its data.
  void PadToByte() {
    if (count_ > 0) Put((1u << (8 - count_)) - 1, 8 - count_);
  }

 private:
  QByteArray& out_;
  std::uint64_t acc_ = 0;
  int count_ = 0;
};

// `n` bits of `r` copied to `w`.
void CopyBits(BitReader& r, BitWriter& w, std::uint64_t n) {
  for (; n >= 16; n -= 16) {
    r.Refill();
    w.Put(r.Bits().Take(16), 16);
  }
  if (n > 0) {
    r.Refill();
    w.Put(r.Bits().Take(static_cast<int>(n)), static_cast<int>(n));
  }
}

// `n` bits of `r` read past.
void SkipBits(BitReader& r, std::uint64_t n) {
  for (; n >= 16; n -= 16) {
    r.Refill();
    r.Bits().Skip(16);
  }
  if (n > 0) {
    r.Refill();
    r.Bits().Skip(static_cast<int>(n));
  }
}

// Writes the DC difference `v` with the DC table `t`; false when the table has no code for it.
bool PutDc(BitWriter& w, const HuffTable& t, std::int64_t v) {
  const std::uint64_t magnitude = static_cast<std::uint64_t>(v < 0 ? -v : v);
  const int size = magnitude == 0 ? 0 : 64 - __builtin_clzll(magnitude);
  if (size > 11 || t.lengthOf[static_cast<std::size_t>(size)] == 0) return false;
  w.Put(t.codeOf[static_cast<std::size_t>(size)], t.lengthOf[static_cast<std::size_t>(size)]);
  const std::int64_t extra = v >= 0 ? v : v + (std::int64_t{1} << size) - 1;
  w.Put(static_cast<std::uint32_t>(extra), size);
  return true;
}

// The bits one block takes: its DC code with its extra bits, and all of its AC coefficients.
struct BlockBits {
  std::uint64_t dc = 0, ac = 0;
  int diff = 0;
};

BlockBits MeasureBlock(BitReader& r, const HuffTable& dc, const HuffTable& ac) {
  BlockBits b;
  r.Refill();
  const std::uint64_t start = r.Consumed();
  Window& w = r.Bits();
  const int s = w.Decode(dc);
  if (s != 0) b.diff = Extend(w.Take(s), s);
  b.dc = r.Consumed() - start;
  for (int k = 1; k < 64;) {
    r.Refill();
    const int rs = r.Bits().Decode(ac);
    const int size = rs & 15;
    const int run = rs >> 4;
    if (size != 0) {
      r.Bits().Skip(size);
      k += run + 1;
    } else {
      if (run != 15) break;
      k += 16;
    }
  }
  b.ac = r.Consumed() - start - b.dc;
  return b;
}

// Where an MCU row's data begins in the file, and each component's DC before it.
struct RowEntry {
  std::size_t byte = 0;
  int bit = 0;
  std::uint64_t dataBit = 0;  // data bits from the start of the scan
  std::array<std::int64_t, 4> last{};
};

// Counts the data bytes in p[from, to): a stuffed zero after an FF is not one.
std::uint64_t DataBytes(const std::uint8_t* p, std::size_t from, std::size_t to) {
  std::uint64_t stuffed = 0;
  for (std::size_t q = from; q < to;) {
    const void* ff = std::memchr(p + q, 0xFF, to - q);
    if (ff == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - p);
    if (at + 1 < to && p[at + 1] == 0x00) ++stuffed;
    q = at + 1;
  }
  return to - from - stuffed;
}

}  // namespace

JpegPart DecodeJpegDcPicture(const QByteArray& data, std::int64_t maxPicturePixels,
                             std::int64_t maxPartPixels, int threads) {
  return DecodeDc(data, maxPicturePixels, maxPartPixels, threads, false);
}

JpegPart DecodeJpegDcFirstScan(const QByteArray& data, std::int64_t maxPicturePixels,
                               std::int64_t maxPartPixels, int threads) {
  return DecodeDc(data, maxPicturePixels, maxPartPixels, threads, true);
}

std::vector<JpegBand> CutJpegIntoBands(const QByteArray& data, int bands, int threads) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData());
  const auto size = static_cast<std::size_t>(data.size());
  Frame f;
  try {
    f = ReadHeaders(p, size, false);
  } catch (const PictureError&) {
    return {};
  }
  if (f.restartInterval != 0 || f.heightAt == 0) return {};
  const int n = static_cast<int>(f.components.size());
  int hmax = 1, vmax = 1;
  for (const Component& c : f.components) {
    hmax = std::max(hmax, c.h);
    vmax = std::max(vmax, c.v);
  }
  Layout layout;
  layout.keepMcuStarts = true;
  for (int c = 0; c < n; ++c) {
    const Component& comp = f.components[static_cast<std::size_t>(c)];
    const int h = n == 1 ? 1 : comp.h;
    const int v = n == 1 ? 1 : comp.v;
    for (int i = 0; i < h * v; ++i) layout.places.push_back(PlaceOf(f, c, i, h, v));
  }
  if (layout.places.size() > 10) return {};
  const int mcuWidth = n == 1 ? 8 : 8 * hmax;
  const int mcuHeight = n == 1 ? 8 : 8 * vmax;
  const std::int64_t mcusAcross = (f.width + mcuWidth - 1) / mcuWidth;
  const std::int64_t mcusDown = (f.height + mcuHeight - 1) / mcuHeight;
  layout.mcus = mcusAcross * mcusDown;
  bands = static_cast<int>(std::min<std::int64_t>(bands, mcusDown / 2));
  if (bands < 2) return {};
  const std::size_t end = EntropyCodedDataEnd(p, f.entropyStart, size);
  if (end <= f.entropyStart) return {};

  std::vector<RowEntry> rows(static_cast<std::size_t>(mcusDown) + 1);
  std::vector<JpegBand> out(static_cast<std::size_t>(bands));
  std::atomic<bool> failed{false};
  try {
    const Chain chain = ReadChain(p, f.entropyStart, end, layout, threads);
    if (!chain.clean || chain.blocks != static_cast<std::size_t>(layout.Blocks())) return {};
    const auto perMcu = layout.places.size();
    // Each share's first byte, in data bits from the start of the scan.
    std::vector<std::uint64_t> shareBits(chain.shares.size());
    RunInParallel(chain.shares.size(), [&](std::size_t i) {
      shareBits[i] = 8 * DataBytes(p, i == 0 ? f.entropyStart : chain.shares[i - 1].start,
                                   chain.shares[i].start);
    });
    for (std::size_t i = 1; i < shareBits.size(); ++i) shareBits[i] += shareBits[i - 1];
    const std::uint64_t dataBits =
        shareBits.back() + 8 * DataBytes(p, chain.shares.back().start, end);
    // The row starts each segment holds, with the DCs before them and their place in the file.
    RunInParallel(chain.segments.size(), [&](std::size_t i) {
      const Segment& seg = chain.segments[i];
      const Share& share = *seg.share;
      const auto index = static_cast<std::size_t>(&share - chain.shares.data());
      std::array<std::int64_t, 4> last = seg.last;
      std::size_t inMcu = seg.g % perMcu;
      std::int64_t mcu = static_cast<std::int64_t>(seg.g / perMcu);
      // The file position reached so far, and the data bytes before it.
      std::size_t byte = share.start;
      std::uint64_t counted = 0;
      for (std::uint64_t b = seg.from; b < seg.to; ++b) {
        if (inMcu == 0 && mcu % mcusAcross == 0) {
          const std::uint64_t own = b / perMcu;
          if (b % perMcu != 0 || own >= share.mcuStarts.size()) {
            failed = true;
            return;
          }
          const std::uint64_t at = share.mcuStarts[own];
          RowEntry& e = rows[static_cast<std::size_t>(mcu / mcusAcross)];
          e.last = last;
          e.dataBit = shareBits[index] + at;
          // Onwards to the data byte that holds the row's first bit.
          const std::uint64_t target = at / 8;
          while (counted < target) {
            const void* ff =
                std::memchr(p + byte, 0xFF, static_cast<std::size_t>(target - counted));
            if (ff == nullptr) {
              byte += static_cast<std::size_t>(target - counted);
              counted = target;
              break;
            }
            const auto ffAt = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - p);
            counted += ffAt - byte + 1;
            byte = ffAt + 1;
            if (byte < end && p[byte] == 0x00) ++byte;
          }
          e.byte = byte;
          e.bit = static_cast<int>(at % 8);
        }
        last[layout.places[inMcu].component] += share.diffs[b];
        if (++inMcu == perMcu) {
          inMcu = 0;
          ++mcu;
        }
      }
    });
    if (failed) return {};
    rows.back().dataBit = dataBits;

    const std::size_t header = f.entropyStart;
    RunInParallel(out.size(), [&](std::size_t i) {
      try {
        const std::int64_t r0 = mcusDown * static_cast<std::int64_t>(i) / bands;
        const std::int64_t r1 = mcusDown * static_cast<std::int64_t>(i + 1) / bands;
        // A row of MCUs more above and below, where there is one: the decoder smooths colour
        // sampled at half rate with the rows next to it.
        const std::int64_t from = std::max<std::int64_t>(0, r0 - 1);
        const std::int64_t to = std::min<std::int64_t>(mcusDown, r1 + 1);
        const std::int64_t height =
            to == mcusDown ? f.height - from * mcuHeight : (to - from) * mcuHeight;
        JpegBand& band = out[i];
        band.top = static_cast<int>(r0 * mcuHeight);
        band.skip = static_cast<int>((r0 - from) * mcuHeight);
        band.rows = static_cast<int>(std::min<std::int64_t>(r1 * mcuHeight, f.height) - band.top);
        const RowEntry& first = rows[static_cast<std::size_t>(from)];
        const RowEntry& after = rows[static_cast<std::size_t>(to)];
        if (after.dataBit < first.dataBit || after.dataBit - first.dataBit > 8 * size) {
          failed = true;
          return;
        }
        const std::uint64_t bits = after.dataBit - first.dataBit;
        QByteArray& jpeg = band.jpeg;
        jpeg.reserve(static_cast<qsizetype>(header + bits / 8 + bits / 64 + 64));
        jpeg.append(reinterpret_cast<const char*>(p), static_cast<qsizetype>(header));
        jpeg[static_cast<qsizetype>(f.heightAt)] = static_cast<char>(height >> 8);
        jpeg[static_cast<qsizetype>(f.heightAt + 1)] = static_cast<char>(height & 0xFF);
        BitWriter w(jpeg);
        // The band's first MCU: its DC differences run from the DCs before it, which the band's
        // own decode does not have; each component's first block is given its whole DC.
        BitReader measure(p, end, first.byte);
        SkipBits(measure, static_cast<std::uint64_t>(first.bit));
        std::vector<BlockBits> firstMcu;
        for (const BlockPlace& place : layout.places) {
          firstMcu.push_back(MeasureBlock(measure, *place.dc, *place.ac));
        }
        BitReader r(p, end, first.byte);
        SkipBits(r, static_cast<std::uint64_t>(first.bit));
        std::array<std::int64_t, 4> dc = first.last;
        std::array<bool, 4> given{};
        std::uint64_t copied = 0;
        for (std::size_t b = 0; b < perMcu; ++b) {
          const BlockPlace& place = layout.places[b];
          const auto c = static_cast<std::size_t>(place.component);
          dc[c] += firstMcu[b].diff;
          const std::int64_t written = given[c] ? firstMcu[b].diff : dc[c];
          given[c] = true;
          SkipBits(r, firstMcu[b].dc);
          if (!PutDc(w, *place.dc, written)) {
            failed = true;
            return;
          }
          CopyBits(r, w, firstMcu[b].ac);
          copied += firstMcu[b].dc + firstMcu[b].ac;
        }
        if (copied > bits) {
          failed = true;
          return;
        }
        CopyBits(r, w, bits - copied);
        w.PadToByte();
        jpeg.append("\xFF\xD9", 2);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
    });
  } catch (const std::bad_alloc&) {
    return {};
  }
  if (failed) return {};
  return out;
}
