// deflate64.cpp: a plain canonical-Huffman inflater with the Deflate64
// tables (one symbol is decoded by walking the code lengths, as small
// reference inflaters do: simple to check, fast enough for a rare method).
#include "deflate64.h"

#include <array>
#include <vector>

namespace kavrel::arc {
namespace {

// The farthest distance is 49153 + 16383 = 65536, so this many past bytes must stay reachable.
constexpr size_t kWindow = 65536;
constexpr int kMaxBits = 15;

struct Failure {
  const char* what;
};

// Hands out bits starting from the lowest bit of each byte. bits() loads a byte only when it runs
// short, so fewer than 8 bits are left over after each call.
class BitInput {
 public:
  explicit BitInput(const Deflate64Input& input) : input_(input), buffer_(1 << 16) {}
  // A count of 0 reads nothing and returns 0, which the table entries without extra bits rely on.
  uint32_t bits(int count) {
    while (have_ < count) {
      bitBuffer_ |= static_cast<uint64_t>(nextByte()) << have_;
      have_ += 8;
    }
    const uint32_t value = static_cast<uint32_t>(bitBuffer_ & ((uint64_t{1} << count) - 1));
    bitBuffer_ >>= count;
    have_ -= count;
    return value;
  }
  void alignToByte() {
    bitBuffer_ >>= have_ % 8;
    have_ -= have_ % 8;
  }

 private:
  // The callback may deliver less than a full buffer; only 0 means the end, and since bytes are
  // requested only on need, reaching it is an error.
  uint8_t nextByte() {
    if (at_ == end_) {
      end_ = input_(buffer_.data(), buffer_.size());
      at_ = 0;
      if (end_ == 0) throw Failure{"the compressed data ends early"};
    }
    return buffer_[at_++];
  }
  const Deflate64Input& input_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0, end_ = 0;
  uint64_t bitBuffer_ = 0;
  int have_ = 0;
};

// A canonical code: how many codes of each length, and the symbols in code
// order.
struct Huffman {
  std::array<uint16_t, kMaxBits + 1> count{};
  std::vector<uint16_t> symbol;
};

// false for an over-subscribed set of lengths (an incomplete one is allowed
// only where deflate allows it, for a single code).
bool build(Huffman& h, const uint8_t* lengths, int n) {
  h.count.fill(0);
  h.symbol.assign(static_cast<size_t>(n), 0);
  for (int s = 0; s < n; ++s) ++h.count[lengths[s]];
  // With no codes at all the table is accepted and stays empty; decode() throws if the block then
  // uses it.
  if (h.count[0] == n) return true;
  // left counts the codes still free at each length: three codes of length 1 give 2 - 3 = -1 and
  // are refused.
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return false;
  }
  // Each length gets its own run in symbol, shorter lengths first and symbols ascending within a
  // run. Lengths 2, 1, 2 for symbols 0, 1, 2 give the order 1, 0, 2.
  std::array<uint16_t, kMaxBits + 1> offsets{};
  for (int len = 1; len < kMaxBits; ++len) offsets[len + 1] = static_cast<uint16_t>(offsets[len] + h.count[len]);
  for (int s = 0; s < n; ++s)
    if (lengths[s] != 0) h.symbol[offsets[lengths[s]]++] = static_cast<uint16_t>(s);
  return true;
}

int decode(BitInput& in, const Huffman& h) {
  // Code bits arrive highest first, so they are taken singly. first is the lowest code of the
  // current length and index the place of its symbol. With the lengths 2, 1, 2 the bits 1, 1 pass
  // length 1 (first becomes 2, index 1) and match at length 2: symbol[1 + 3 - 2] is 2.
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    code |= static_cast<int>(in.bits(1));
    const int count = h.count[len];
    if (code - count < first) return h.symbol[static_cast<size_t>(index + (code - first))];
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  throw Failure{"a code that no table holds"};
}

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr uint32_t kDistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                        49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                        2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

class Inflater {
 public:
  Inflater(const Deflate64Input& input, const Deflate64Output& output, uint64_t limit)
      : in_(input), output_(output), limit_(limit), buffer_(kWindow * 5) {}

  bool run() {
    bool last = false;
    while (!last) {
      last = in_.bits(1) != 0;
      switch (in_.bits(2)) {
        case 0: stored(); break;
        case 1: fixed(); break;
        case 2: dynamic(); break;
        default: throw Failure{"a block of an unknown type"};
      }
      if (stopped_) return false;
    }
    return flush(0);
  }
  bool stopped() const { return stopped_; }

 private:
  void put(uint8_t byte) {
    // Counted before storing, so the first byte past the limit throws and never reaches the
    // output.
    if (++produced_ > limit_) throw Failure{"more data than the member declares"};
    if (end_ == buffer_.size() && !flush(kWindow)) return;
    buffer_[end_++] = byte;
  }
  // Hands over all but the last keep bytes (the window) and moves those down.
  bool flush(size_t keep) {
    const size_t handOver = end_ > keep ? end_ - keep : 0;
    if (handOver > handed_) {
      if (!output_(buffer_.data() + handed_, handOver - handed_)) {
        stopped_ = true;
        return false;
      }
    }
    if (keep == 0) {
      handed_ = end_;
      return true;
    }
    // The kept bytes (the window) have not been handed over yet.
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(handOver), buffer_.begin() + static_cast<std::ptrdiff_t>(end_),
              buffer_.begin());
    end_ -= handOver;
    handed_ = 0;
    return true;
  }
  void copyMatch(uint32_t distance, uint32_t length) {
    // Also keeps the index below in range: until the first flush end_ equals produced_, and
    // afterwards at least one whole window is held.
    if (distance > produced_) throw Failure{"a match reaches before the start"};
    for (uint32_t i = 0; i < length && !stopped_; ++i) {
      // The byte is copied out first because put() may move the buffer. Going byte by byte lets a
      // match overlap itself: distance 1 and length 5 repeat the last byte five times.
      const uint8_t byte = buffer_[end_ - distance];
      put(byte);
    }
  }
  void stored() {
    in_.alignToByte();
    // The length is sent twice, the second time inverted: 5 is followed by 0xFFFA.
    const uint32_t length = in_.bits(16);
    if ((in_.bits(16) ^ 0xFFFF) != length) throw Failure{"a stored block's length does not match its check"};
    for (uint32_t i = 0; i < length && !stopped_; ++i) put(static_cast<uint8_t>(in_.bits(8)));
  }
  void codes(const Huffman& literals, const Huffman& distances) {
    for (;;) {
      if (stopped_) return;
      const int symbol = decode(in_, literals);
      if (symbol < 256) {
        put(static_cast<uint8_t>(symbol));
      } else if (symbol == 256) {
        return;
      } else {
        const int l = symbol - 257;
        // The fixed code also holds symbols 286 and 287, which stand for no length.
        if (l >= 29) throw Failure{"a length code out of range"};
        const uint32_t length = kLengthBase[l] + in_.bits(kLengthExtra[l]);
        const int d = decode(in_, distances);
        if (d >= 32) throw Failure{"a distance code out of range"};
        const uint32_t distance = kDistanceBase[d] + in_.bits(kDistanceExtra[d]);
        copyMatch(distance, length);
      }
    }
  }
  void fixed() {
    if (!fixedBuilt_) {
      uint8_t lengths[288 + 32];
      for (int s = 0; s < 144; ++s) lengths[s] = 8;
      for (int s = 144; s < 256; ++s) lengths[s] = 9;
      for (int s = 256; s < 280; ++s) lengths[s] = 7;
      for (int s = 280; s < 288; ++s) lengths[s] = 8;
      for (int s = 0; s < 32; ++s) lengths[288 + s] = 5;
      build(fixedLiterals_, lengths, 288);
      build(fixedDistances_, lengths + 288, 32);
      fixedBuilt_ = true;
    }
    codes(fixedLiterals_, fixedDistances_);
  }
  void dynamic() {
    const int nlen = static_cast<int>(in_.bits(5)) + 257;
    const int ndist = static_cast<int>(in_.bits(5)) + 1;
    const int ncode = static_cast<int>(in_.bits(4)) + 4;
    if (nlen > 288 || ndist > 32) throw Failure{"too many codes in a block header"};
    // Lengths come in this order and the sender may stop early; those not sent stay 0.
    static constexpr uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t lengths[288 + 32] = {};
    for (int i = 0; i < ncode; ++i) lengths[order[i]] = static_cast<uint8_t>(in_.bits(3));
    Huffman lengthCode;
    if (!build(lengthCode, lengths, 19)) throw Failure{"a damaged code length table"};
    for (int i = 0; i < 19; ++i) lengths[i] = 0;
    // Literal and distance lengths form one run, so a repeat may cross from the first table into
    // the second.
    for (int index = 0; index < nlen + ndist;) {
      int symbol = decode(in_, lengthCode);
      if (symbol < 16) {
        lengths[index++] = static_cast<uint8_t>(symbol);
        continue;
      }
      // Code 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18 writes 11
      // to 138.
      uint8_t repeat = 0;
      int times = 0;
      if (symbol == 16) {
        if (index == 0) throw Failure{"a repeat with nothing before it"};
        repeat = lengths[index - 1];
        times = 3 + static_cast<int>(in_.bits(2));
      } else if (symbol == 17) {
        times = 3 + static_cast<int>(in_.bits(3));
      } else {
        times = 11 + static_cast<int>(in_.bits(7));
      }
      if (index + times > nlen + ndist) throw Failure{"code lengths run past their table"};
      while (times--) lengths[index++] = repeat;
    }
    // Symbol 256 is the only way codes() finishes a block normally.
    if (lengths[256] == 0) throw Failure{"a block without an end code"};
    Huffman literals, distances;
    if (!build(literals, lengths, nlen) || !build(distances, lengths + nlen, ndist))
      throw Failure{"a damaged code table"};
    codes(literals, distances);
  }

  BitInput in_;
  const Deflate64Output& output_;
  uint64_t limit_;
  uint64_t produced_ = 0;
  // Holds five windows: when full, four (256 KiB) are handed over and the last one moves to the
  // front, so the move costs little per byte.
  std::vector<uint8_t> buffer_;
  size_t end_ = 0, handed_ = 0;
  bool stopped_ = false;
  bool fixedBuilt_ = false;
  Huffman fixedLiterals_, fixedDistances_;
};

}  // namespace

bool inflate64(const Deflate64Input& input, const Deflate64Output& output, uint64_t outputLimit, std::string& error) {
  error.clear();
  // Only Failure is turned into an error text here; an exception from a callback passes through to
  // the caller.
  try {
    Inflater inflater(input, output, outputLimit);
    return inflater.run();
  } catch (const Failure& failure) {
    error = std::string("damaged Deflate64 data: ") + failure.what;
  }
  return false;
}

}  // namespace kavrel::arc
