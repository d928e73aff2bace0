// lzh_repeat_cache.h: the streams of members compressed lately, kept with
// their input bytes, so that a member whose bytes repeat an earlier one's
// takes that stream instead of being compressed again (trees often hold
// the same file under several names). Only members of one piece qualify:
// such a piece is encoded with no history, so its stream depends on its
// bytes alone. Entries are found by size and CRC, and taken only when the
// bytes are the same; the oldest go first beyond a bound on bytes held.
//
// The cache does no locking: its owner calls it under its own mutex. An
// entry being compressed points at its worker's input, which may be read
// only under that lock; once done, an entry holds a copy of the input and
// its stream, and neither changes again: whoever holds the entry may read
// them without the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "archive/lib/lzh_encode/lzh_bit_writer.h"

namespace kavrel::lzh {

class RepeatCache {
 public:
  enum class State { Compressing, Done, Failed };
  struct Entry {
    size_t size = 0;
    uint16_t crc = 0;  // of the input
    State state = State::Compressing;
    const uint8_t* compressing = nullptr;  // the worker's input, while compressing
    std::vector<uint8_t> bytes;            // the input, once done
    BitWriter bits;                        // its stream, once done
    uint8_t lastByte = 0;
  };

  explicit RepeatCache(size_t maxBytes) : maxBytes_(maxBytes) {}

  // Entries that may hold these bytes (same size and CRC).
  std::vector<std::shared_ptr<Entry>> candidates(size_t size, uint16_t crc) const;
  // A new entry, being compressed from input (which stays the caller's and
  // unchanged until finish or fail), as the newest. It counts for little
  // until done: entries being compressed do not push out those done.
  std::shared_ptr<Entry> start(const uint8_t* input, size_t size, uint16_t crc);
  // The entry is done: bytes are a copy of its input, bits its stream.
  void finish(const std::shared_ptr<Entry>& entry, std::vector<uint8_t> bytes, BitWriter bits, uint8_t lastByte);
  // The entry's stream could not be had: later members are compressed.
  void fail(const std::shared_ptr<Entry>& entry);
  // The entry was found again: it goes last.
  void touch(const std::shared_ptr<Entry>& entry);

  // Bytes held by the entries kept, their streams and bookkeeping included.
  size_t heldBytes() const { return heldBytes_; }

 private:
  using Order = std::list<std::shared_ptr<Entry>>;  // oldest first
  static uint64_t keyOf(size_t size, uint16_t crc) { return uint64_t{size} << 16 | crc; }
  static size_t costOf(const Entry& entry);
  Order::iterator find(const Entry& entry);
  void drop(Order::iterator at);
  void trim();

  size_t maxBytes_;
  size_t heldBytes_ = 0;
  Order order_;
  std::unordered_multimap<uint64_t, Order::iterator> byKey_;
};

}  // namespace kavrel::lzh
