#include "archive/lib/lzh_parallel_read.h"

#include "archive/lib/index_member.h"
#include "archive/lib/member_decode_pool.h"
#include "archive/lib/parallel_write.h"
#include "archive/lib/utf8_locale.h"

#include <archive.h>

namespace kavrel::arc {

void extractLzhInParallel(int fd, const LzhIndex& index, Extractor& extractor, Report& report, int threads) {
  const Utf8ThreadLocale utf8;
  std::vector<MemberSlice> slices;
  slices.reserve(index.members.size());
  for (const LzhMember& m : index.members) {
    MemberSlice slice;
    slice.begin = m.headerOffset;
    slice.end = m.dataOffset + m.packedSize;
    slice.originalSize = m.originalSize;
    // Folders and links: their headers are read all the same, as in one pass.
    slice.inMemory = !m.isFolder && !m.isSymlink && m.originalSize <= MemberDecodePool::maxMemberInMemory;
    slices.push_back(slice);
  }
  // libarchive fills its CRC-16 table on the first LZH header it reads and
  // marks it filled before it is: one header read here, before the threads
  // start, keeps them from using a half-filled table.
  if (!slices.empty()) {
    DecodedMember first;
    decodeSlice(fd, slices.front(), archive_read_support_format_lha, first, {});
  }
  MemberDecodePool pool(fd, slices, archive_read_support_format_lha, threads);
  for (size_t i = 0; i < index.members.size(); ++i) {
    const LzhMember& m = index.members[i];
    const DecodedMember decoded = pool.take(i);
    if (!decoded.headerRead) {
      report.failure(decoded.headerError.empty()
                         ? "error: the archive ends before " + m.name
                         : "error: the archive is damaged at " + m.name + " (" + decoded.headerError + ")");
      return;
    }
    if (!m.isFolder && !m.isSymlink && static_cast<uint64_t>(decoded.size) != m.originalSize) {
      report.failure("error: the archive is damaged at " + m.name + " (its headers disagree)");
      return;
    }
    if (placeLinkOrFolder(m, extractor)) continue;
    if (!extractor.beginFile(infoOf(m))) continue;
    // libarchive checks the member's CRC-16 and fails the last read on a mismatch.
    if (writeDecoded(fd, slices[i], archive_read_support_format_lha, decoded, extractor)) extractor.commitFile(true);
  }
}

}  // namespace kavrel::arc
