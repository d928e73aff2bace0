/*
 * Converts MS-DOS and Windows stamps to nanoseconds since 1970, and Unix seconds to Windows ticks.
 * The functions share only the two constants, and the MS-DOS one also depends on the process's
 * time zone.
 */
#include "archive_time.h"

#include <ctime>
#include <limits>

namespace kavrel::arc {
namespace {

constexpr uint64_t windowsTicksAtUnixEpoch = 116444736000000000ull;  // 1601 -> 1970 in 100 ns
constexpr uint64_t ticksPerSecond = 10000000ull;

}  // namespace

int64_t dosTimeNs(uint32_t stamp) {
  struct tm t{};
  t.tm_sec = static_cast<int>((stamp & 0x1F) * 2);
  t.tm_min = static_cast<int>((stamp >> 5) & 0x3F);
  t.tm_hour = static_cast<int>((stamp >> 11) & 0x1F);
  t.tm_mday = static_cast<int>((stamp >> 16) & 0x1F);
  // MS-DOS months start at 1, tm_mon at 0.
  t.tm_mon = static_cast<int>(((stamp >> 21) & 0x0F)) - 1;
  t.tm_year = static_cast<int>(((stamp >> 25) & 0x7F) + 80);
  // Lets mktime work out whether daylight saving applied on that date.
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t)) * 1000000000LL;
}

uint64_t windowsTimeOfUnixSeconds(uint32_t seconds) { return windowsTicksAtUnixEpoch + uint64_t{seconds} * ticksPerSecond; }

std::optional<int64_t> windowsTimeNs(uint64_t windowsTime) {
  if (windowsTime == 0) return std::nullopt;
  // ticks relative to 1970, kept inside what 100 * ticks can hold.
  constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 100;
  // Each branch subtracts the smaller value from the larger, so the unsigned difference cannot
  // wrap.
  if (windowsTime >= windowsTicksAtUnixEpoch) {
    const uint64_t after = windowsTime - windowsTicksAtUnixEpoch;
    if (after > static_cast<uint64_t>(limit)) return std::nullopt;
    return static_cast<int64_t>(after) * 100;
  }
  const uint64_t before = windowsTicksAtUnixEpoch - windowsTime;
  if (before > static_cast<uint64_t>(limit)) return std::nullopt;
  return -static_cast<int64_t>(before) * 100;
}

}  // namespace kavrel::arc
