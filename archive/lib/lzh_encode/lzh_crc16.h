// lzh_crc16.h: joining CRC-16/ARC values of consecutive pieces, so that
// pieces of one member can be checked in parallel (crc16 itself is declared
// in lzh_writer.h).
#pragma once

#include <cstdint>

namespace kavrel::lzh {

// The CRC of A followed by B, from crc16(A), crc16(B) and the size of B.
uint16_t crc16Combine(uint16_t crcFirst, uint16_t crcSecond, uint64_t secondSize);

}  // namespace kavrel::lzh
