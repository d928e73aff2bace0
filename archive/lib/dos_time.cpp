/*
 * Unpacks the bit fields of a stamp into a struct tm and lets mktime convert it in the local time
 * zone.
 */
#include "archive/lib/dos_time.h"

#include <ctime>

namespace kavrel::arc {

int64_t dosTimeNs(uint32_t stamp) {
  struct tm t{};
  t.tm_sec = static_cast<int>((stamp & 0x1F) * 2);
  t.tm_min = static_cast<int>((stamp >> 5) & 0x3F);
  t.tm_hour = static_cast<int>((stamp >> 11) & 0x1F);
  t.tm_mday = static_cast<int>((stamp >> 16) & 0x1F);
  t.tm_mon = static_cast<int>(((stamp >> 21) & 0x0F)) - 1;
  t.tm_year = static_cast<int>(((stamp >> 25) & 0x7F) + 80);
  // -1 makes mktime work out daylight saving itself.
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t)) * 1000000000LL;
}

}  // namespace kavrel::arc
