#include "archive/lib/lzh_read_decoder.h"

#include "archive/lib/format/crc.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <unistd.h>

namespace kavrel::arc {
namespace {

constexpr size_t kWindow = size_t(1) << 16;  // the largest dictionary (-lh7-)
constexpr size_t kChunk = size_t(1) << 18;   // decoded bytes handed on at a time
constexpr size_t kSlack = 512;               // a match's copy may run past the chunk
constexpr size_t kInBlock = size_t(1) << 16;
constexpr size_t kPad = 64;  // zeros after the data: reads of 8 bytes never leave the buffer
constexpr int kLiteralLengthSymbols = 510;
constexpr int kLengthSymbols = 19;
constexpr int kMaxCodeBits = 16;

// The per-symbol steps must not become calls.
#define KAVREL_HOT inline __attribute__((always_inline))

// The member's packed bytes, most significant bit first. Past the end it
// reads zeros; consumedBits() tells whether a decoding went beyond it.
class BitInput {
 public:
  BitInput(const LzhStream& stream, std::vector<uint8_t>& buffer) : stream_(stream), buffer_(buffer) {
    if (buffer_.size() != kInBlock + kPad) buffer_.assign(kInBlock + kPad, 0);
    p_ = end_ = buffer_.data();
    left_ = stream.packedSize;
  }

  bool ok() const { return ok_; }
  uint64_t consumedBits() const { return (base_ + static_cast<uint64_t>(p_ - buffer_.data())) * 8 - count_; }

  // At least 56 bits at hand afterwards.
  KAVREL_HOT void refill() {
    if (end_ - p_ < 8) fillBlock();
    uint64_t word = 0;
    std::memcpy(&word, p_, 8);
    bits_ |= __builtin_bswap64(word) >> count_;
    p_ += (63 - count_) >> 3;
    count_ |= 56;
  }
  // n in 1..16, with the bits at hand.
  KAVREL_HOT uint32_t peek(int n) const { return static_cast<uint32_t>(bits_ >> (64 - n)); }
  KAVREL_HOT void consume(int n) {
    bits_ <<= n;
    count_ -= n;
  }
  KAVREL_HOT uint32_t take(int n) {
    if (n == 0) return 0;
    const uint32_t value = peek(n);
    consume(n);
    return value;
  }
  uint32_t get(int n) {
    refill();
    return take(n);
  }
  // The run of one bits at hand (for the unary part of code lengths).
  int ones(int skip) const { return std::countl_one(bits_ << skip); }

 private:
  __attribute__((noinline)) void fillBlock() {
    uint8_t* start = buffer_.data();
    if (left_ == 0) {
      // Only zeros follow; a decoding that reads on is not proven.
      if (p_ > end_ + 8) {
        ok_ = false;
        p_ = end_;
      }
      return;
    }
    const size_t rest = static_cast<size_t>(end_ - p_);
    std::memmove(start, p_, rest);
    base_ += static_cast<uint64_t>(p_ - start);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left_, kInBlock - rest));
    size_t got = 0;
    while (got < want) {
      const ssize_t n = ::pread(stream_.fd, start + rest + got, want - got,
                                static_cast<off_t>(stream_.dataOffset + stream_.packedSize - left_ + got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got < want) {
      ok_ = false;
      left_ = 0;
    } else {
      left_ -= got;
    }
    p_ = start;
    end_ = start + rest + got;
    std::memset(end_, 0, kPad);
  }

  const LzhStream& stream_;
  std::vector<uint8_t>& buffer_;
  const uint8_t* p_;
  uint8_t* end_;
  uint64_t left_ = 0;  // packed bytes not yet read from the file
  uint64_t base_ = 0;  // file bytes before the buffer's start
  uint64_t bits_ = 0;
  int count_ = 0;
  bool ok_ = true;
};

// A prefix code as the format assigns it: by length, then by symbol. Codes
// of up to kFastBits bits are looked up at once, longer ones by length.
class Code {
 public:
  static constexpr int kFastBits = 10;

  void single(int symbol) { fast_.fill(static_cast<uint32_t>(symbol)); }

  // false when the lengths do not make a complete code.
  bool build(const uint8_t* lengths, int symbols) {
    std::array<uint16_t, kMaxCodeBits + 1> count{};
    for (int s = 0; s < symbols; ++s) {
      if (lengths[s] > kMaxCodeBits) return false;
      ++count[lengths[s]];
    }
    count[0] = 0;
    uint32_t code = 0, placed = 0;
    std::array<uint32_t, kMaxCodeBits + 1> next{};
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      first_[len] = code;
      offset_[len] = static_cast<uint16_t>(placed);
      count_[len] = count[len];
      if (code + count[len] > (1u << len)) return false;
      next[len] = code;
      placed += count[len];
      code = (code + count[len]) << 1;
    }
    if (code != (1u << (kMaxCodeBits + 1))) return false;  // incomplete
    fast_.fill(kSlow);
    std::array<uint16_t, kMaxCodeBits + 1> filled{};
    for (int s = 0; s < symbols; ++s) {
      const int len = lengths[s];
      if (len == 0) continue;
      sorted_[offset_[len] + filled[len]++] = static_cast<uint16_t>(s);
      const uint32_t c = next[len]++;
      if (len <= kFastBits) {
        const uint32_t from = c << (kFastBits - len), to = (c + 1) << (kFastBits - len);
        for (uint32_t k = from; k < to; ++k) fast_[k] = static_cast<uint32_t>(s) | (static_cast<uint32_t>(len) << 16);
      }
    }
    return true;
  }

  // The next symbol, with at least 16 bits at hand; -1 for none.
  KAVREL_HOT int decode(BitInput& in) const {
    const uint32_t entry = fast_[in.peek(kFastBits)];
    const int len = static_cast<int>(entry >> 16);
    if (len <= kFastBits) {
      in.consume(len);
      return static_cast<int>(entry & 0xFFFF);
    }
    for (int l = kFastBits + 1; l <= kMaxCodeBits; ++l) {
      const uint32_t index = in.peek(l) - first_[l];
      if (index < count_[l]) {
        in.consume(l);
        return sorted_[offset_[l] + index];
      }
    }
    return -1;
  }

 private:
  static constexpr uint32_t kSlow = 31u << 16;
  std::array<uint32_t, 1 << kFastBits> fast_{};
  std::array<uint32_t, kMaxCodeBits + 1> first_{};
  std::array<uint16_t, kMaxCodeBits + 1> count_{}, offset_{};
  std::array<uint16_t, kLiteralLengthSymbols> sorted_{};
};

// The lengths of the T and P codes: 3 bits each, 7 and more in unary; in
// the T code a 2-bit count of zeros follows the third.
bool readShortLengths(BitInput& in, Code& code, int symbols, int countBits, int zerosAfter) {
  const int n = static_cast<int>(in.get(countBits));
  if (n == 0) {
    const int symbol = static_cast<int>(in.get(countBits));
    if (symbol >= symbols) return false;
    code.single(symbol);
    return true;
  }
  if (n > symbols) return false;
  std::array<uint8_t, 32> lengths{};
  int i = 0;
  while (i < n) {
    in.refill();
    int len = static_cast<int>(in.peek(3));
    if (len == 7) {
      const int more = in.ones(3);
      len += more;
      if (len > kMaxCodeBits) return false;
      in.consume(3 + more + 1);
    } else {
      in.consume(3);
    }
    lengths[i++] = static_cast<uint8_t>(len);
    if (i == zerosAfter) {
      const int zeros = static_cast<int>(in.get(2));
      if (i + zeros > symbols) return false;
      i += zeros;
    }
  }
  return code.build(lengths.data(), symbols);
}

// The lengths of the C code, coded with the T code (0-2: runs of zeros).
bool readLiteralLengths(BitInput& in, const Code& lengthCode, Code& code) {
  const int n = static_cast<int>(in.get(9));
  if (n == 0) {
    const int symbol = static_cast<int>(in.get(9));
    if (symbol >= kLiteralLengthSymbols) return false;
    code.single(symbol);
    return true;
  }
  if (n > kLiteralLengthSymbols) return false;
  std::array<uint8_t, kLiteralLengthSymbols> lengths{};
  int i = 0;
  while (i < n) {
    in.refill();
    const int t = lengthCode.decode(in);
    if (t < 0) return false;
    if (t <= 2) {
      const int zeros = t == 0 ? 1 : t == 1 ? static_cast<int>(in.take(4)) + 3 : static_cast<int>(in.take(9)) + 20;
      if (i + zeros > kLiteralLengthSymbols) return false;
      i += zeros;
    } else {
      lengths[i++] = static_cast<uint8_t>(t - 2);
    }
  }
  return code.build(lengths.data(), kLiteralLengthSymbols);
}

}  // namespace

LzhStreamDecoder::LzhStreamDecoder() : out_(kWindow + kChunk + kSlack) {}

bool LzhStreamDecoder::decode(const LzhStream& stream, const Write& write) {
  if (stream.dictionaryBits != 13 && stream.dictionaryBits != 15 && stream.dictionaryBits != 16) return false;
  const int positionSymbols = stream.dictionaryBits + 1;
  const int positionCountBits = stream.dictionaryBits == 13 ? 4 : 5;
  BitInput in(stream, in_);
  Code lengthCode, literalCode, positionCode;
  uint8_t* const out = out_.data();
  size_t pos = kWindow;
  uint64_t produced = 0;
  uint16_t crc = 0;
  const auto flush = [&] {
    crc = crc16Arc(out + kWindow, pos - kWindow, crc);
    if (!write(out + kWindow, pos - kWindow)) return false;
    std::memmove(out, out + pos - kWindow, kWindow);
    pos = kWindow;
    return true;
  };
  uint32_t blockLeft = 0;
  while (produced < stream.originalSize) {
    if (blockLeft == 0) {
      blockLeft = in.get(16);
      if (blockLeft == 0 || !readShortLengths(in, lengthCode, kLengthSymbols, 5, 3) ||
          !readLiteralLengths(in, lengthCode, literalCode) ||
          !readShortLengths(in, positionCode, positionSymbols, positionCountBits, -1) || !in.ok())
        return false;
    }
    --blockLeft;
    in.refill();
    const int c = literalCode.decode(in);
    if (c < 0) return false;
    if (c < 256) {
      out[pos++] = static_cast<uint8_t>(c);
      ++produced;
    } else {
      const size_t length = static_cast<size_t>(c - 253);
      const int slot = positionCode.decode(in);
      if (slot < 0 || length > stream.originalSize - produced) return false;
      const size_t distance = (slot <= 1 ? static_cast<size_t>(slot) : (size_t(1) << (slot - 1)) + in.take(slot - 1)) + 1;
      uint8_t* to = out + pos;
      const uint8_t* from = to - distance;
      if (distance > produced) {
        // Before the member's first byte the window holds spaces.
        for (size_t k = 0; k < length; ++k) to[k] = produced + k < distance ? ' ' : from[k];
      } else if (distance >= 8) {
        for (size_t k = 0; k < length; k += 8) std::memcpy(to + k, from + k, 8);
      } else {
        for (size_t k = 0; k < length; ++k) to[k] = from[k];
      }
      pos += length;
      produced += length;
    }
    if (pos >= kWindow + kChunk && !flush()) return false;
  }
  if (pos > kWindow && !flush()) return false;
  return in.ok() && in.consumedBits() <= stream.packedSize * 8 && crc == stream.crc;
}

}  // namespace kavrel::arc
