#include "crc.h"

#include <zlib.h>

#include <array>

namespace kavrel::arc {
namespace {

// Slicing by eight: extraction checks every byte it writes, so the check has
// to run well ahead of the decoder.
struct Crc16Tables {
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
    const uint16_t a = static_cast<uint16_t>(crc ^ (data[0] | (data[1] << 8)));
    crc = static_cast<uint16_t>(t[7][a & 0xFF] ^ t[6][a >> 8] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
                                t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
    data += 8;
    size -= 8;
  }
  while (size--) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF]);
  return crc;
}

namespace {

// Carrying a CRC through zero bytes is linear in its 16 bits. A map is
// held as the images of the 16 unit vectors; zeroMaps[k] carries a CRC
// through 2^k zero bytes.
using LinearMap = std::array<uint16_t, 16>;

uint16_t applyMap(const LinearMap& map, uint16_t value) {
  uint16_t result = 0;
  for (int bit = 0; bit < 16; ++bit)
    if (value & (1u << bit)) result ^= map[bit];
  return result;
}

std::array<LinearMap, 64> makeZeroMaps() {
  const auto& t = tables().t;
  std::array<LinearMap, 64> maps{};
  for (int bit = 0; bit < 16; ++bit) {
    const uint16_t crc = static_cast<uint16_t>(1u << bit);
    maps[0][bit] = static_cast<uint16_t>(t[0][crc & 0xFF] ^ (crc >> 8));
  }
  for (int k = 1; k < 64; ++k)
    for (int bit = 0; bit < 16; ++bit) maps[k][bit] = applyMap(maps[k - 1], maps[k - 1][bit]);
  return maps;
}

}  // namespace

uint16_t crc16Combine(uint16_t crcFirst, uint16_t crcSecond, uint64_t secondSize) {
  // With initial value 0 and no final xor the CRC of A|B is the CRC of A
  // carried through len(B) zero bytes, xor the CRC of B.
  static const std::array<LinearMap, 64> zeroMaps = makeZeroMaps();
  uint16_t crc = crcFirst;
  for (int k = 0; k < 64 && (secondSize >> k) != 0; ++k)
    if ((secondSize >> k) & 1) crc = applyMap(zeroMaps[k], crc);
  return static_cast<uint16_t>(crc ^ crcSecond);
}

uint32_t crc32Zip(const uint8_t* data, size_t size, uint32_t crc) {
  while (size > 0) {
    const uInt chunk = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
    crc = static_cast<uint32_t>(::crc32(crc, data, chunk));
    data += chunk;
    size -= chunk;
  }
  return crc;
}

}  // namespace kavrel::arc
