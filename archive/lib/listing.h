// listing.h: the table the "l" / "-l" commands report.
//
// One row per member: name, original size, packed size, ratio (packed as a
// percentage of the original), method, date and time (local), attributes
// (R H S D A as MS-DOS has them, "E" for encrypted), CRC; then the totals.
#pragma once

#include "archive/lib/report.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kavrel::arc {

struct ListRow {
  std::string name;
  uint64_t originalSize = 0;
  uint64_t packedSize = 0;
  std::string method;
  int64_t mtimeNs = 0;
  std::string attributes;
  std::string crc;  // hex, as wide as the format's CRC
  bool isFolder = false;
};

std::string dosAttributes(uint8_t attributes, bool encrypted = false);
void writeListing(const std::string& archiveName, const std::vector<ListRow>& rows, Report& report);

}  // namespace kavrel::arc
