// lzh_crc16.cpp: CRC-16/ARC (reflected polynomial 0xA001, initial value 0),
// the check value of LZH members and level-2 headers.
#include "archive/lib/lzh_encode/lzh_writer.h"
#include "archive/lib/lzh_encode/lzh_crc16.h"

#include <array>

namespace kavrel::lzh {
namespace {

constexpr std::array<uint16_t, 256> makeTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t value = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? static_cast<uint16_t>((value >> 1) ^ 0xA001) : static_cast<uint16_t>(value >> 1);
    table[i] = value;
  }
  return table;
}

constexpr std::array<uint16_t, 256> crcTable = makeTable();

// sliceTables[k][b]: the CRC of byte b followed by k zero bytes, so that
// four bytes are folded in per step.
constexpr std::array<std::array<uint16_t, 256>, 4> makeSliceTables() {
  std::array<std::array<uint16_t, 256>, 4> tables{};
  tables[0] = crcTable;
  for (int k = 1; k < 4; ++k)
    for (unsigned i = 0; i < 256; ++i)
      tables[k][i] = static_cast<uint16_t>(crcTable[tables[k - 1][i] & 0xFF] ^ (tables[k - 1][i] >> 8));
  return tables;
}
constexpr std::array<std::array<uint16_t, 256>, 4> sliceTables = makeSliceTables();

}  // namespace

uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc) {
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    const uint32_t word = (crc ^ (static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8)) |
                          (static_cast<uint32_t>(data[i + 2]) << 16 | static_cast<uint32_t>(data[i + 3]) << 24);
    crc = static_cast<uint16_t>(sliceTables[3][word & 0xFF] ^ sliceTables[2][(word >> 8) & 0xFF] ^
                                sliceTables[1][(word >> 16) & 0xFF] ^ sliceTables[0][word >> 24]);
  }
  for (; i < size; ++i) crc = static_cast<uint16_t>(crcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
  return crc;
}

namespace {

// Carrying a CRC through zero bytes is linear in the CRC's 16 bits. A map
// is held as the images of the 16 unit vectors; zeroMaps[k] carries it
// through 2^k zero bytes.
using LinearMap = std::array<uint16_t, 16>;

uint16_t applyMap(const LinearMap& map, uint16_t value) {
  uint16_t result = 0;
  for (int bit = 0; bit < 16; ++bit)
    if (value & (1u << bit)) result ^= map[bit];
  return result;
}

std::array<LinearMap, 64> makeZeroMaps() {
  std::array<LinearMap, 64> maps{};
  for (int bit = 0; bit < 16; ++bit) {
    const uint16_t crc = static_cast<uint16_t>(1u << bit);
    maps[0][bit] = static_cast<uint16_t>(crcTable[crc & 0xFF] ^ (crc >> 8));
  }
  for (int k = 1; k < 64; ++k)
    for (int bit = 0; bit < 16; ++bit) maps[k][bit] = applyMap(maps[k - 1], maps[k - 1][bit]);
  return maps;
}

}  // namespace

uint16_t crc16Combine(uint16_t crcFirst, uint16_t crcSecond, uint64_t secondSize) {
  // With initial value 0 and no final xor the CRC is linear: the CRC of A|B
  // is the CRC of A carried through len(B) zero bytes, xor the CRC of B.
  static const std::array<LinearMap, 64> zeroMaps = makeZeroMaps();
  uint16_t crc = crcFirst;
  for (int k = 0; k < 64 && (secondSize >> k) != 0; ++k)
    if ((secondSize >> k) & 1) crc = applyMap(zeroMaps[k], crc);
  return static_cast<uint16_t>(crc ^ crcSecond);
}

}  // namespace kavrel::lzh
