// dos_time.h: MS-DOS date and time stamps as the archives store them.
//
// LZH level 0/1 headers and ZIP headers both hold the 32-bit stamp (time in
// the low half, date in the high half), in local time at 2-second steps.
#pragma once

#include <cstdint>

namespace kavrel::arc {

// Nanoseconds since the Unix epoch for a stamp read as local time.
int64_t dosTimeNs(uint32_t stamp);

}  // namespace kavrel::arc
