// archive_time.h: the time stamps archives store, as nanoseconds since the
// Unix epoch.
//
// - MS-DOS stamps (LZH levels 0/1, ZIP): 32 bits, time in the low half and
//   date in the high half, local time at 2-second steps.
// - Windows times (the LZH 0x41 extended header): 100-ns ticks since
//   1601-01-01 UTC, 64 bits unsigned. Not every value fits the nanosecond
//   range of an int64 (about 1678..2262); those give nothing, so that the
//   caller keeps the header's other stamp instead of a wrapped date.
#pragma once

#include <cstdint>
#include <optional>

namespace kavrel::arc {

// Nanoseconds since the Unix epoch for a stamp read as local time.
int64_t dosTimeNs(uint32_t stamp);

// The Windows time of Unix seconds (as our headers write it).
uint64_t windowsTimeOfUnixSeconds(uint32_t seconds);
// Nanoseconds since the Unix epoch of a Windows time, or nothing for 0 (not
// set) and for values outside the int64 nanosecond range.
std::optional<int64_t> windowsTimeNs(uint64_t windowsTime);

}  // namespace kavrel::arc
