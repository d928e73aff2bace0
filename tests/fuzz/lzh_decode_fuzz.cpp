// The extraction's own -lh5-/-lh6-/-lh7- decoder on two kinds of input:
//  - raw: the bytes after a small prefix are a member's packed data, with
//    the original size and CRC-16 from the prefix. Whatever it makes of
//    them, a member it calls proven has exactly that size and CRC;
//  - round trip: the bytes are a member's contents, packed by our writer;
//    the decoder must prove them and give them back unchanged.
#include <cstdlib>
#include <vector>

#include "archive/lib/format/crc.h"
#include "archive/lib/lzh_encode/lzh_segment_encoder.h"
#include "archive/lib/lzh_read_decoder.h"
#include "tests/fuzz/memory_file.h"

namespace {

constexpr size_t prefixBytes = 6;  // flags, original size (3 bytes), CRC-16
constexpr int dictionaryBitsOf[] = {13, 15, 16, 16};
constexpr kavrel::lzh::Method methodOf[] = {kavrel::lzh::Method::Lh5, kavrel::lzh::Method::Lh6,
                                            kavrel::lzh::Method::Lh7, kavrel::lzh::Method::Lh7};

struct Decoded {
  bool proven = false;
  std::vector<uint8_t> bytes;
};

Decoded decode(const uint8_t* packed, size_t packedSize, size_t before, uint64_t originalSize, uint16_t crc,
               int dictionaryBits) {
  // The member sits between other bytes of the file, as in an archive.
  std::vector<uint8_t> file(before, 0xA5);
  file.insert(file.end(), packed, packed + packedSize);
  file.insert(file.end(), 97, 0x5A);
  kavrel::fuzz::MemoryFile memory(file.data(), file.size());
  kavrel::arc::LzhStream stream;
  stream.fd = memory.fd();
  stream.dataOffset = before;
  stream.packedSize = packedSize;
  stream.originalSize = originalSize;
  stream.crc = crc;
  stream.dictionaryBits = dictionaryBits;
  Decoded result;
  kavrel::arc::LzhStreamDecoder decoder;
  result.proven = decoder.decode(stream, [&](const uint8_t* data, size_t size) {
    result.bytes.insert(result.bytes.end(), data, data + size);
    return result.bytes.size() <= originalSize;
  });
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < prefixBytes) return 0;
  const int kind = data[0] & 3;
  const bool roundTrip = data[0] & 4;
  const uint8_t* body = data + prefixBytes;
  const size_t bodySize = size - prefixBytes;
  if (roundTrip) {
    const std::vector<uint8_t> packed = kavrel::lzh::encode(body, bodySize, methodOf[kind], kavrel::lzh::Effort::Normal);
    const Decoded back = decode(packed.data(), packed.size(), data[1], bodySize, kavrel::arc::crc16Arc(body, bodySize),
                                dictionaryBitsOf[kind]);
    if (!back.proven || back.bytes != std::vector<uint8_t>(body, body + bodySize)) std::abort();
    return 0;
  }
  const uint64_t originalSize = uint64_t(data[1]) | uint64_t(data[2]) << 8 | uint64_t(data[3]) << 16;
  const uint16_t crc = static_cast<uint16_t>(data[4] | data[5] << 8);
  const Decoded d = decode(body, bodySize, data[0] >> 3, originalSize, crc, dictionaryBitsOf[kind]);
  if (d.proven && (d.bytes.size() != originalSize || kavrel::arc::crc16Arc(d.bytes.data(), d.bytes.size()) != crc))
    std::abort();
  return 0;
}
