// crc.h: the checksums archive members carry: CRC-16/ARC (LZH members and
// level-2/3 header CRCs; reflected polynomial 0xA001, initial value 0, no
// final xor) and CRC-32 (ZIP, through zlib). Both take a running value so
// that a member can be checked block by block as it is decoded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavrel::arc {

uint16_t crc16Arc(const uint8_t* data, size_t size, uint16_t crc = 0);
uint32_t crc32Zip(const uint8_t* data, size_t size, uint32_t crc = 0);

// The CRC-16/ARC of A followed by B, from crc16Arc(A), crc16Arc(B) and the
// size of B, so that pieces of one member can be checked in parallel.
uint16_t crc16Combine(uint16_t crcFirst, uint16_t crcSecond, uint64_t secondSize);

}  // namespace kavrel::arc
