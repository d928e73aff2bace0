// The encoder against libarchive's decoder: random data of random sizes,
// the sizes at window and block edges, corrupted streams.
#include <gtest/gtest.h>

#include "archive/lib/lzh_encode/lzh_block_writer.h"
#include "archive/lib/lzh_encode/lzh_crc16.h"
#include "archive/lib/lzh_encode/lzh_segment_encoder.h"
#include "archive/lib/lzh_encode/tests/lzh_test_support.h"

namespace kavrel::lzh::testing {
namespace {

const Method allMethods[] = {Method::Lh5, Method::Lh6, Method::Lh7};

void expectRoundTrip(const std::vector<uint8_t>& original, Method method, Effort effort = Effort::Normal) {
  const std::vector<uint8_t> packed = encode(original.data(), original.size(), method, effort);
  const auto decoded = decodeWithLhasa(packed, method, original.size());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(*decoded == original);
  // libarchive refuses streams shorter than 8 bytes; the writer stores those.
  if (packed.size() < 8) return;
  bool ok = false;
  std::string error;
  const auto members = readWithLibarchive(archiveOf(original, packed, method), ok, &error);
  ASSERT_TRUE(ok) << error;
  ASSERT_EQ(members.size(), 1u);
  ASSERT_EQ(members[0].data.size(), original.size());
  EXPECT_TRUE(members[0].data == original);
}

TEST(LzhEncode, RandomSizesRoundTrip) {
  std::mt19937 random(12345);
  for (int round = 0; round < 40; ++round) {
    const size_t size = random() % 200000;
    const uint32_t seed = random();
    const Method method = allMethods[round % 3];
    SCOPED_TRACE("round " + std::to_string(round) + " size " + std::to_string(size) + " " + methodId(method));
    expectRoundTrip(round % 4 == 3 ? randomData(size, seed) : mixedData(size, seed), method);
  }
}

TEST(LzhEncode, EdgeSizesRoundTrip) {
  const size_t sizes[] = {1, 2, 3, 4, 255, 256, 257, 8191, 8192, 8193, 32767, 32768, 32769,
                          65535, 65536, 65537, 524287, 524288, 524289, 1048576 + 70000};
  for (Method method : allMethods) {
    for (size_t size : sizes) {
      SCOPED_TRACE(std::string(methodId(method)) + " size " + std::to_string(size));
      expectRoundTrip(mixedData(size, static_cast<uint32_t>(size)), method);
    }
  }
}

TEST(LzhEncode, UniformAndRepeatedDataRoundTrip) {
  for (Method method : allMethods) {
    SCOPED_TRACE(methodId(method));
    expectRoundTrip(std::vector<uint8_t>(300000, 'a'), method);
    std::vector<uint8_t> two(100001);
    for (size_t i = 0; i < two.size(); ++i) two[i] = static_cast<uint8_t>(i % 2 ? 'x' : 'y');
    expectRoundTrip(two, method);
    std::vector<uint8_t> single(1, 0);
    expectRoundTrip(single, method);
    std::vector<uint8_t> allBytes(256 * 300);
    for (size_t i = 0; i < allBytes.size(); ++i) allBytes[i] = static_cast<uint8_t>(i * 7);
    expectRoundTrip(allBytes, method);
  }
}

// A piece whose first positions repeat its history at length: the first
// windows hold nothing but a long match each, and the first prices come
// later, from a window that follows them in the same unit.
TEST(LzhEncode, PieceThatOpensWithLongMatchesRoundTrips) {
  std::vector<uint8_t> data = randomData(segmentSize + 60000, 17);
  std::copy(data.begin() + segmentSize - 6000, data.begin() + segmentSize - 4000, data.begin() + segmentSize);
  for (Method method : allMethods) {
    SCOPED_TRACE(methodId(method));
    expectRoundTrip(data, method);
    expectRoundTrip(data, method, Effort::High);
  }
}

// Generated declarations, the kind of text where a match starting inside a
// long match reaches much further than the rest of the first one: lines
// that repeat earlier lines with one field changed, at many distances.
// Repetitive declarations with small differences, like generated API
// headers: long matches that start inside other long matches.
std::vector<uint8_t> declarationLikeText(size_t size) {
  std::mt19937 random(99);
  std::string text;
  const char* types[] = {"uint32_t", "VkStructureType", "const void*", "VkDeviceSize", "float"};
  while (text.size() < size) {
    const int block = static_cast<int>(random() % 64);
    text += "struct PhysicalDeviceFeature" + std::to_string(block) + " {\n";
    for (int field = 0; field < 12; ++field) {
      text += "  " + std::string(types[(block + field) % 5]) + " member" + std::to_string(field) + " = " +
              std::to_string(random() % 4 == 0 ? random() % 100 : field) + ";  // see member" +
              std::to_string(field) + " of PhysicalDeviceFeature" + std::to_string(block) + "\n";
    }
    text += "};\n";
  }
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(LzhEncode, DeclarationLikeTextRoundTrip) {
  const std::vector<uint8_t> data = declarationLikeText(400000);
  for (Method method : allMethods) {
    SCOPED_TRACE(methodId(method));
    expectRoundTrip(data, method);
    expectRoundTrip(data, method, Effort::High);
  }
}

// The parse weighs several lengths at once, with wider vectors where the
// processor has them: archives must not depend on the machine.
TEST(LzhEncode, OutputDoesNotDependOnTheVectorWidth) {
  const std::vector<uint8_t> inputs[] = {declarationLikeText(300000), mixedData(200000, 5)};
  for (const auto& input : inputs) {
    for (Method method : allMethods) {
      for (Effort effort : {Effort::Normal, Effort::High}) {
        SCOPED_TRACE(std::string(methodId(method)) + (effort == Effort::High ? " high" : " normal"));
        allowWideParse(true);
        const std::vector<uint8_t> wide = encode(input.data(), input.size(), method, effort);
        allowWideParse(false);
        const std::vector<uint8_t> narrow = encode(input.data(), input.size(), method, effort);
        allowWideParse(true);
        EXPECT_TRUE(wide == narrow);
      }
    }
  }
}

// Each piece is searched with settings taken from its own bytes (text or
// machine code). A member that changes kind from piece to piece round-trips,
// and an encoder that has packed other data first gives the same stream as
// a new one: the writer's threads take pieces in any order.
TEST(LzhEncode, PiecesOfTextAndBinaryDoNotDependOnWhatTheEncoderDidBefore) {
  const std::vector<uint8_t> text = declarationLikeText(300000);
  std::vector<uint8_t> binary = mixedData(300000, 31);
  for (size_t i = 0; i < binary.size(); i += 7) binary[i] = 0;
  std::vector<uint8_t> member = text;
  member.insert(member.end(), binary.begin(), binary.end());
  member.insert(member.end(), text.begin(), text.end());
  const auto packWith = [](SegmentEncoder& encoder, const std::vector<uint8_t>& data, Method method) {
    BitWriter out;
    for (size_t offset = 0; offset < data.size(); offset += segmentSize) {
      const size_t history = historyFor(method, offset);
      const size_t end = std::min(data.size(), offset + segmentSize);
      encoder.encode(data.data() + offset - history, history, end - offset + history, out, end == data.size());
    }
    writeFinalBlock(data.back(), parametersOf(method), out);
    return out.finish();
  };
  for (Method method : allMethods) {
    SCOPED_TRACE(methodId(method));
    const std::vector<uint8_t> fresh = encode(member.data(), member.size(), method, Effort::Normal);
    SegmentEncoder afterBinary(method);
    packWith(afterBinary, binary, method);
    EXPECT_TRUE(packWith(afterBinary, member, method) == fresh);
    SegmentEncoder afterText(method);
    packWith(afterText, text, method);
    EXPECT_TRUE(packWith(afterText, member, method) == fresh);
    expectRoundTrip(member, method);
  }
}

// A writer's thread keeps one encoder for every member it packs; a tree of
// many small files takes it through more pieces than its numbering of
// chain links holds, which then starts over. Every member still gives the
// stream a new encoder gives.
TEST(LzhEncode, ManySmallMembersOnOneEncoderGiveTheSameStreams) {
  const std::vector<uint8_t> members[] = {declarationLikeText(600), mixedData(900, 5), declarationLikeText(40)};
  const Method method = Method::Lh7;
  std::vector<uint8_t> fresh[3];
  for (int k = 0; k < 3; ++k) fresh[k] = encode(members[k].data(), members[k].size(), method, Effort::Normal);
  SegmentEncoder encoder(method);
  for (int round = 0; round < 70000; ++round) {
    const std::vector<uint8_t>& member = members[round % 3];
    BitWriter out;
    encoder.encode(member.data(), 0, member.size(), out, true);
    writeFinalBlock(member.back(), parametersOf(method), out);
    ASSERT_TRUE(out.finish() == fresh[round % 3]) << "member " << round;
  }
}

// The deeper search: mixed data of random sizes and the window edges.
TEST(LzhEncode, HighEffortRoundTrip) {
  std::mt19937 random(777);
  const size_t sizes[] = {1, 3, 8193, 65537, 524289};
  for (int round = 0; round < 12; ++round) {
    const Method method = allMethods[round % 3];
    const size_t size = round < 5 ? sizes[round] : random() % 300000;
    SCOPED_TRACE(std::string(methodId(method)) + " size " + std::to_string(size));
    expectRoundTrip(mixedData(size, static_cast<uint32_t>(round)), method, Effort::High);
  }
}

TEST(LzhEncode, CompressesRedundantData) {
  const auto data = mixedData(200000, 7);
  const auto packed = encode(data.data(), data.size(), Method::Lh7);
  EXPECT_LT(packed.size(), data.size() / 2);
  // Same input, same output.
  EXPECT_TRUE(encode(data.data(), data.size(), Method::Lh7) == packed);
}

TEST(LzhEncode, EmptyInputGivesEmptyStream) {
  for (Method method : allMethods) EXPECT_TRUE(encode(nullptr, 0, method).empty());
}

// Every byte of a small archive (header and stream), then random bytes of a
// larger one, changed in turn: the reader fails or reads the member intact.
TEST(LzhEncode, CorruptedByteIsDetected) {
  std::mt19937 random(99);
  for (Method method : allMethods) {
    const auto original = mixedData(30000, 5);
    const auto packed = encode(original.data(), original.size(), method);
    const auto archive = archiveOf(original, packed, method);
    const auto small = mixedData(2000, 6);
    const auto smallArchive = archiveOf(small, encode(small.data(), small.size(), method), method);
    for (size_t at = 0; at + 1 < smallArchive.size(); ++at) {  // the end mark is checked by no reader
      auto damaged = smallArchive;
      damaged[at] ^= static_cast<uint8_t>(1 + random() % 255);
      bool ok = false;
      const auto members = readWithLibarchive(damaged, ok);
      const bool intact = ok && members.size() == 1 && members[0].data == small && members[0].name == "data.bin";
      EXPECT_FALSE(ok && !intact) << methodId(method) << " byte " << at << ": damage went unnoticed";
    }
    for (int round = 0; round < 60; ++round) {
      auto damaged = archive;
      const size_t at = random() % (damaged.size() - 1);
      damaged[at] ^= static_cast<uint8_t>(1 + random() % 255);
      SCOPED_TRACE(std::string(methodId(method)) + " byte " + std::to_string(at));
      bool ok = false;
      const auto members = readWithLibarchive(damaged, ok);
      const bool intact = ok && members.size() == 1 && members[0].data == original && members[0].name == "data.bin";
      EXPECT_FALSE(ok && !intact) << "damage went unnoticed";
    }
  }
}

TEST(LzhEncode, Crc16CombineMatchesWholeCrc) {
  const auto data = randomData(300000, 8);
  for (size_t cut : {size_t{0}, size_t{1}, size_t{255}, size_t{131072}, size_t{299999}, size_t{300000}}) {
    SCOPED_TRACE(cut);
    const uint16_t first = crc16(data.data(), cut);
    const uint16_t second = crc16(data.data() + cut, data.size() - cut);
    EXPECT_EQ(crc16Combine(first, second, data.size() - cut), crc16(data.data(), data.size()));
  }
}

TEST(LzhEncode, Crc16KnownValues) {
  const std::string text = "123456789";
  EXPECT_EQ(crc16(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0xBB3D);
  EXPECT_EQ(crc16(nullptr, 0), 0);
}

}  // namespace
}  // namespace kavrel::lzh::testing
