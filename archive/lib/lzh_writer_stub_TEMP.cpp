// TEMPORARY: stands in for the LZH writer until archive/lib/lzh_encode is
// merged; remove this file then.
#include "archive/lib/lzh_encode/lzh_writer.h"

namespace kavrel::lzh {

bool addToArchive(const std::string&, const std::vector<SourceMember>&, const AddOptions&, const ReportLine& report) {
  report("error: LZH writing is not available in this build");
  return false;
}

}  // namespace kavrel::lzh
