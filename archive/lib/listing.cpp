/*
 * Turns listing rows into tab-separated report lines: a title, the column heads, one line for each
 * row in the order given, and a total summed up along the way. The helpers each format one column,
 * and the total line uses the same ratio as the rows.
 */
#include "archive/lib/listing.h"

#include "archive/lib/entry_name.h"

#include <cstdio>
#include <ctime>

namespace kavrel::arc {
namespace {

// The packed size as a percentage of the original, so 50 of 200 gives " 25.0%" and data that grew
// exceeds 100. An empty original is answered first, to avoid dividing by zero.
std::string ratio(uint64_t packed, uint64_t original) {
  if (original == 0) return "  0.0%";
  char text[16];
  std::snprintf(text, sizeof text, "%5.1f%%", 100.0 * static_cast<double>(packed) / static_cast<double>(original));
  return text;
}

// Drops the fraction of a second and shows the time in the local time zone.
std::string dateTime(int64_t ns) {
  const time_t seconds = static_cast<time_t>(ns / 1000000000LL);
  struct tm t{};
  if (localtime_r(&seconds, &t) == nullptr) return "(no valid date)     ";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
  return text;
}

}  // namespace

// Each of the five letters has a fixed place, with a dash when its bit is clear: 0x21 gives
// "R---A". The E is added only for encrypted members, as a sixth character.
std::string dosAttributes(uint8_t a, bool encrypted) {
  std::string text;
  text += (a & 0x01) ? 'R' : '-';
  text += (a & 0x02) ? 'H' : '-';
  text += (a & 0x04) ? 'S' : '-';
  text += (a & 0x10) ? 'D' : '-';
  text += (a & 0x20) ? 'A' : '-';
  if (encrypted) text += 'E';
  return text;
}

void writeListing(const std::string& archiveName, const std::vector<ListRow>& rows, Report& report) {
  // The name first, then the columns, each after a tab: space padding does
  // not line up in a proportional font, and a name at the far right of a
  // wide row is cut off by the pane.
  report.line("Listing of " + archiveName);
  report.line("Name\tOriginal\tPacked\tRatio\tMethod\tDate       Time\tAttr\tCRC");
  uint64_t original = 0, packed = 0, files = 0, folders = 0;
  for (const ListRow& row : rows) {
    char line[160];
    std::snprintf(line, sizeof line, "\t%llu\t%llu\t%s\t%s\t%s\t%s\t%s",
                  static_cast<unsigned long long>(row.originalSize), static_cast<unsigned long long>(row.packedSize),
                  ratio(row.packedSize, row.originalSize).c_str(), row.method.c_str(), dateTime(row.mtimeNs).c_str(),
                  row.attributes.c_str(), row.crc.c_str());
    // The name is joined outside the fixed buffer, so a long one is not cut off.
    report.line(printableName(row.name) + (row.isFolder ? "/" : "") + line);
    original += row.originalSize;
    packed += row.packedSize;
    (row.isFolder ? folders : files) += 1;
  }
  char total[200];
  // The ratio comes from the summed sizes, so large members weigh more than in an average of the
  // rows' ratios.
  std::snprintf(total, sizeof total, "Total\t%llu\t%llu\t%s\t%llu files, %llu folders",
                static_cast<unsigned long long>(original), static_cast<unsigned long long>(packed),
                ratio(packed, original).c_str(), static_cast<unsigned long long>(files),
                static_cast<unsigned long long>(folders));
  report.line(total);
}

}  // namespace kavrel::arc
