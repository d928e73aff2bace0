// The cache of streams for repeated members: bounded, oldest dropped first,
// an entry found again kept, entries being compressed pushing out none done,
// a failed one never offered.
#include <gtest/gtest.h>

#include "archive/lib/lzh_encode/lzh_repeat_cache.h"

namespace kavrel::lzh {
namespace {

constexpr size_t memberSize = 10000;

BitWriter streamOf(size_t bytes) {
  BitWriter bits;
  for (size_t i = 0; i < bytes; ++i) bits.put(8, static_cast<uint32_t>(i));
  bits.put(3, 5);
  return bits;
}

std::vector<uint8_t> bytesOf(uint16_t i) { return std::vector<uint8_t>(memberSize, static_cast<uint8_t>(i)); }

// Member i, compressed: its bytes and, as its CRC, i (the cache takes the
// CRC it is given).
std::shared_ptr<RepeatCache::Entry> addMember(RepeatCache& cache, uint16_t i) {
  const auto bytes = bytesOf(i);
  auto entry = cache.start(bytes.data(), bytes.size(), i);
  cache.finish(entry, bytes, streamOf(2000), 7);
  return entry;
}

bool offered(const RepeatCache& cache, uint16_t i) { return !cache.candidates(memberSize, i).empty(); }

TEST(RepeatCache, HoldsAtMostItsBoundDroppingTheOldestFirst) {
  RepeatCache cache(100000);
  for (uint16_t i = 0; i < 8; ++i) addMember(cache, i);
  EXPECT_TRUE(offered(cache, 0));
  cache.touch(cache.candidates(memberSize, 0)[0]);  // found again: now the newest
  for (uint16_t i = 8; i < 40; ++i) {
    addMember(cache, i);
    EXPECT_LE(cache.heldBytes(), 100000u);
    if (i < 12) {
      EXPECT_TRUE(offered(cache, 0)) << i;
    }
  }
  EXPECT_FALSE(offered(cache, 0));
  EXPECT_FALSE(offered(cache, 20));
  EXPECT_TRUE(offered(cache, 39));
  const auto found = cache.candidates(memberSize, 39);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->state, RepeatCache::State::Done);
  EXPECT_EQ(found[0]->bits.bitCount(), 2000u * 8 + 3);
  EXPECT_EQ(found[0]->lastByte, 7);
  EXPECT_EQ(found[0]->bytes, bytesOf(39));
  // Same size and CRC, other bytes: both offered, the caller compares.
  const auto other = bytesOf(1);
  cache.start(other.data(), other.size(), 39);
  EXPECT_EQ(cache.candidates(memberSize, 39).size(), 2u);
  EXPECT_TRUE(cache.candidates(memberSize + 1, 39).empty());
}

TEST(RepeatCache, EntriesBeingCompressedPushOutNoneDoneAndMayBeDroppedThemselves) {
  RepeatCache cache(30000);
  addMember(cache, 1);
  addMember(cache, 2);
  // Their inputs are the workers' until done: they count for little.
  const auto input = bytesOf(3);
  std::vector<std::shared_ptr<RepeatCache::Entry>> compressing;
  for (uint16_t i = 3; i < 20; ++i) compressing.push_back(cache.start(input.data(), input.size(), i));
  EXPECT_TRUE(offered(cache, 1));
  EXPECT_TRUE(offered(cache, 2));
  EXPECT_TRUE(offered(cache, 19));
  EXPECT_EQ(compressing[0]->compressing, input.data());
  // Done, they count whole: the oldest go, 1 and 2 first, then those still
  // being compressed.
  for (size_t k = compressing.size() - 1; k > 0; --k) cache.finish(compressing[k], input, streamOf(500), 9);
  EXPECT_LE(cache.heldBytes(), 30000u);
  EXPECT_FALSE(offered(cache, 1));
  EXPECT_FALSE(offered(cache, 2));
  EXPECT_TRUE(offered(cache, 19));
  EXPECT_FALSE(offered(cache, 3));
  // Dropped while being compressed, it still finishes for its holder, and
  // what the cache holds does not count it.
  const size_t held = cache.heldBytes();
  cache.finish(compressing[0], input, streamOf(500), 9);
  EXPECT_EQ(cache.heldBytes(), held);
  EXPECT_EQ(compressing[0]->state, RepeatCache::State::Done);
  EXPECT_EQ(compressing[0]->bytes, input);
  EXPECT_EQ(compressing[0]->compressing, nullptr);
}

TEST(RepeatCache, AFailedEntryIsNotOffered) {
  RepeatCache cache(30000);
  const auto input = bytesOf(1);
  auto failing = cache.start(input.data(), input.size(), 1);
  EXPECT_TRUE(offered(cache, 1));
  cache.fail(failing);
  EXPECT_EQ(failing->state, RepeatCache::State::Failed);
  EXPECT_EQ(failing->compressing, nullptr);
  EXPECT_FALSE(offered(cache, 1));
  EXPECT_EQ(cache.heldBytes(), 0u);
}

}  // namespace
}  // namespace kavrel::lzh
