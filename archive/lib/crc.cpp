/*
 * Computes both running checksums: CRC-16 eight bytes at a time through tables built once at first
 * use, with the remaining bytes one by one, and CRC-32 through zlib.
 */
#include "archive/lib/crc.h"

#include <zlib.h>

#include <array>

namespace kavrel::arc {
namespace {

// Slicing by eight: extraction checks every byte it writes, so the check has
// to run well ahead of the decoder.
struct Crc16Tables {
  // t[s][i] is the CRC of byte i followed by s zero bytes.
  std::array<std::array<uint16_t, 256>, 8> t{};
  Crc16Tables() {
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i);
      for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
      t[0][i] = c;
    }
    for (unsigned i = 0; i < 256; ++i)
      for (int s = 1; s < 8; ++s) t[s][i] = static_cast<uint16_t>((t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF]);
  }
};

const Crc16Tables& tables() {
  static const Crc16Tables instance;
  return instance;
}

}  // namespace

uint16_t crc16Arc(const uint8_t* data, size_t size, uint16_t crc) {
  const auto& t = tables().t;
  while (size >= 8) {
    // The running value is 16 bits wide and so mixes into the first two bytes only.
    const uint16_t a = static_cast<uint16_t>(crc ^ (data[0] | (data[1] << 8)));
    crc = static_cast<uint16_t>(t[7][a & 0xFF] ^ t[6][a >> 8] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
                                t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
    data += 8;
    size -= 8;
  }
  while (size--) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF]);
  return crc;
}

uint32_t crc32Zip(const uint8_t* data, size_t size, uint32_t crc) {
  while (size > 0) {
    // zlib takes the length as a uInt, so longer data goes in pieces of 1 GiB.
    const uInt chunk = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
    crc = static_cast<uint32_t>(::crc32(crc, data, chunk));
    data += chunk;
    size -= chunk;
  }
  return crc;
}

}  // namespace kavrel::arc
