// lzh_bit_writer.h: an MSB-first bit stream, as LZH blocks are written.
// A piece of stream that ends inside a byte can be appended to another
// (pieces of one member are encoded in parallel and joined in order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavrel::lzh {

class BitWriter {
 public:
  // Appends the low count bits of value (count <= 32). Bits gather in the
  // accumulator and go out four bytes at a time.
  void put(int count, uint32_t value) {
    accumulator_ = (accumulator_ << count) | (value & ((uint64_t{1} << count) - 1));
    pending_ += count;
    if (pending_ >= 32) {
      pending_ -= 32;
      const uint32_t word = static_cast<uint32_t>(accumulator_ >> pending_);
      const uint8_t four[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                               static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
      bytes_.insert(bytes_.end(), four, four + 4);
    }
  }
  // Appends every bit of other.
  void append(const BitWriter& other) {
    flushWholeBytes();
    if (pending_ == 0) {
      bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    } else {
      for (uint8_t byte : other.bytes_) put(8, byte);
    }
    for (int rest = other.pending_; rest > 0;) {
      const int count = rest > 8 ? 8 : rest;
      rest -= count;
      put(count, static_cast<uint32_t>(other.accumulator_ >> rest));
    }
  }
  uint64_t bitCount() const { return bytes_.size() * 8 + pending_; }
  // Pads with zero bits to a whole byte and hands the bytes over.
  std::vector<uint8_t> finish() {
    flushWholeBytes();
    if (pending_ > 0) put(8 - pending_, 0);
    flushWholeBytes();
    return std::move(bytes_);
  }
  // The whole bytes written so far; the bits of a partial byte stay.
  std::vector<uint8_t> takeWholeBytes() {
    flushWholeBytes();
    std::vector<uint8_t> out = std::move(bytes_);
    bytes_.clear();
    return out;
  }
  void reserve(size_t bytes) { bytes_.reserve(bytes); }

 private:
  void flushWholeBytes() {
    while (pending_ >= 8) {
      pending_ -= 8;
      bytes_.push_back(static_cast<uint8_t>(accumulator_ >> pending_));
    }
  }

  std::vector<uint8_t> bytes_;
  uint64_t accumulator_ = 0;  // the low pending_ bits are not yet in bytes_
  int pending_ = 0;           // fewer than 32
};

}  // namespace kavrel::lzh
