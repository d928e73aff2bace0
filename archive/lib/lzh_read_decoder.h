// lzh_read_decoder.h: decoding one member's -lh5-, -lh6- or -lh7- data
// straight from the archive's bytes, for the parallel extraction.
//
// The workers decode members at any offset without walking the headers
// before them, and about twice as fast as libarchive's reader, which
// matters where one big member is most of an archive. Anything this decoder
// cannot prove whole (bad tables, data past the member's end, a size or
// CRC-16 mismatch) is reported as unproven, and the caller then reads the
// member again the one-pass way, which reports the damage in its own words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kavrel::arc {

struct LzhStream {
  int fd = -1;              // the archive, read with pread
  uint64_t dataOffset = 0;  // the member's packed data
  uint64_t packedSize = 0;
  uint64_t originalSize = 0;
  uint16_t crc = 0;         // CRC-16/ARC of the original bytes
  int dictionaryBits = 16;  // 13 (-lh5-), 15 (-lh6-), 16 (-lh7-)
};

class LzhStreamDecoder {
 public:
  using Write = std::function<bool(const uint8_t* data, size_t size)>;
  LzhStreamDecoder();
  // true: every original byte went to write and the size and CRC agree;
  // false: the data is not proven, or write returned false.
  bool decode(const LzhStream& stream, const Write& write);

 private:
  std::vector<uint8_t> in_, out_;
};

}  // namespace kavrel::arc
