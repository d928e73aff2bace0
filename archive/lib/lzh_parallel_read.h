// lzh_parallel_read.h: LZH extraction with the members decoded on several
// threads (member_decode_pool.h) and written in archive order.
#pragma once

#include "archive/lib/extractor.h"
#include "archive/lib/lzh_index.h"
#include "archive/lib/report.h"

namespace kavrel::arc {

// Extracts every member of index from the archive open on fd, with the
// outcomes and report lines of one libarchive pass over the archive.
void extractLzhInParallel(int fd, const LzhIndex& index, Extractor& extractor, Report& report, int threads);

}  // namespace kavrel::arc
