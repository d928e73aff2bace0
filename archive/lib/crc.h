// crc.h: the checksums archive members carry: CRC-16/ARC (LZH) and
// CRC-32 (ZIP, through zlib). Both take a running value so that a member can
// be checked block by block as it is decoded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavrel::arc {

uint16_t crc16Arc(const uint8_t* data, size_t size, uint16_t crc = 0);
uint32_t crc32Zip(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace kavrel::arc
