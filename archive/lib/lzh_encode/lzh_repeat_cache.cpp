// lzh_repeat_cache.cpp: a list from oldest to newest and an index by size
// and CRC into it.
#include "archive/lib/lzh_encode/lzh_repeat_cache.h"

namespace kavrel::lzh {
namespace {

// What an entry holds besides its bytes and stream: the entry, its place in
// the list and in the index, and their allocations.
constexpr size_t bookkeepingBytes = 160;

}  // namespace

// While an entry is compressing, its bytes and bits are empty, so it costs just bookkeepingBytes.
// Once done, 1000 input bytes with a 2400-bit stream cost 1000 + 300 + 160 = 1460.
size_t RepeatCache::costOf(const Entry& entry) {
  return entry.bytes.size() + static_cast<size_t>(entry.bits.bitCount() / 8) + bookkeepingBytes;
}

std::vector<std::shared_ptr<RepeatCache::Entry>> RepeatCache::candidates(size_t size, uint16_t crc) const {
  std::vector<std::shared_ptr<Entry>> found;
  const auto [first, last] = byKey_.equal_range(keyOf(size, crc));
  for (auto at = first; at != last; ++at) found.push_back(*at->second);
  return found;
}

std::shared_ptr<RepeatCache::Entry> RepeatCache::start(const uint8_t* input, size_t size, uint16_t crc) {
  auto entry = std::make_shared<Entry>();
  entry->size = size;
  entry->crc = crc;
  entry->compressing = input;
  order_.push_back(entry);
  try {
    byKey_.emplace(keyOf(size, crc), std::prev(order_.end()));
  } catch (...) {
    // An entry left out of the index could not be found by find, so it must leave the list too.
    order_.pop_back();
    throw;
  }
  heldBytes_ += costOf(*entry);
  trim();
  return entry;
}

void RepeatCache::finish(const std::shared_ptr<Entry>& entry, std::vector<uint8_t> bytes, BitWriter bits,
                         uint8_t lastByte) {
  const auto at = find(*entry);
  // The old cost comes off before the fields change, since costOf reads them. An entry trimmed
  // meanwhile is still filled in for its other holders, but no longer counted.
  if (at != order_.end()) heldBytes_ -= costOf(*entry);
  entry->bytes = std::move(bytes);
  entry->bits = std::move(bits);
  entry->lastByte = lastByte;
  entry->compressing = nullptr;
  entry->state = State::Done;
  if (at != order_.end()) {
    heldBytes_ += costOf(*entry);
    trim();
  }
}

void RepeatCache::fail(const std::shared_ptr<Entry>& entry) {
  entry->compressing = nullptr;
  entry->state = State::Failed;
  const auto at = find(*entry);
  if (at != order_.end()) drop(at);
}

void RepeatCache::touch(const std::shared_ptr<Entry>& entry) {
  const auto at = find(*entry);
  // splice moves the node itself, so the iterator stored in byKey_ stays valid.
  if (at != order_.end()) order_.splice(order_.end(), order_, at);
}

// Several entries can share a key, so identity is decided by address.
RepeatCache::Order::iterator RepeatCache::find(const Entry& entry) {
  const auto [first, last] = byKey_.equal_range(keyOf(entry.size, entry.crc));
  for (auto at = first; at != last; ++at)
    if (at->second->get() == &entry) return at->second;
  return order_.end();
}

void RepeatCache::drop(Order::iterator at) {
  const Entry& entry = **at;
  const auto [first, last] = byKey_.equal_range(keyOf(entry.size, entry.crc));
  for (auto in = first; in != last; ++in) {
    if (in->second == at) {
      byKey_.erase(in);
      break;
    }
  }
  // The cost is taken while entry still refers to a live list node; erase ends that.
  heldBytes_ -= costOf(entry);
  order_.erase(at);
}

// Entries still compressing can go too. One that alone exceeds maxBytes_ is dropped after all
// older ones.
void RepeatCache::trim() {
  while (heldBytes_ > maxBytes_ && !order_.empty()) drop(order_.begin());
}

}  // namespace kavrel::lzh
