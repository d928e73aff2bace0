// lzh_crc16.h: joining CRC-16/ARC values of consecutive pieces, so that
// pieces of one member can be checked in parallel (the format layer's
// crc16Combine, under the encoder's name).
#pragma once

#include "archive/lib/format/crc.h"

#include <cstdint>

namespace kavrel::lzh {

using arc::crc16Combine;

}  // namespace kavrel::lzh
