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
  // Appends the low count bits of value (count <= 32).
  void put(int count, uint32_t value) {
    if (count == 0) return;
    accumulator_ = (accumulator_ << count) | (value & ((uint64_t{1} << count) - 1));
    pending_ += count;
    while (pending_ >= 8) {
      pending_ -= 8;
      bytes_.push_back(static_cast<uint8_t>(accumulator_ >> pending_));
    }
  }
  // Appends every bit of other.
  void append(const BitWriter& other) {
    if (pending_ == 0) {
      bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    } else {
      for (uint8_t byte : other.bytes_) put(8, byte);
    }
    put(other.pending_, static_cast<uint32_t>(other.accumulator_ & ((1u << other.pending_) - 1)));
  }
  uint64_t bitCount() const { return bytes_.size() * 8 + pending_; }
  // Pads with zero bits to a whole byte and hands the bytes over.
  std::vector<uint8_t> finish() {
    if (pending_ > 0) put(8 - pending_, 0);
    return std::move(bytes_);
  }
  // The whole bytes written so far; the bits of a partial byte stay.
  std::vector<uint8_t> takeWholeBytes() {
    std::vector<uint8_t> out = std::move(bytes_);
    bytes_.clear();
    return out;
  }
  void reserve(size_t bytes) { bytes_.reserve(bytes); }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t accumulator_ = 0;
  int pending_ = 0;
};

}  // namespace kavrel::lzh
