#include "archive/lib/zip_read.h"

#include "archive/lib/archive_file.h"
#include "archive/lib/crc.h"
#include "archive/lib/index_member.h"
#include "archive/lib/libarchive_reader.h"
#include "archive/lib/utf8_locale.h"
#include "archive/lib/listing.h"
#include "archive/lib/zip_index.h"
#include "archive/lib/passphrase.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <numeric>
#include <optional>

namespace kavrel::arc {
namespace {

bool readIndex(const QString& host, Report& report, uint64_t maxEntries, ZipIndex& index) {
  const std::optional<ArchiveFile> file = openArchiveFile(host, report);
  if (!file) return false;
  index = readZipIndex(file->fd(), file->size(), maxEntries);
  return true;
}

}  // namespace

void listZip(const QString& archiveHost, const std::string& archiveName, Report& report) {
  ZipIndex index;
  if (!readIndex(archiveHost, report, Limits{}.maxEntries, index)) return;
  if (index.notAnArchive) {
    report.failure("error: " + archiveName + " is not a ZIP archive (" + index.error + ")");
    return;
  }
  std::vector<ListRow> rows;
  for (const ZipMember& m : index.members) {
    rows.push_back(listRowOf(m, zipMethodName(m.method), 8, m.encrypted()));
  }
  writeListing(archiveName, rows, report);
  if (!index.error.empty()) report.failure("error: the archive is damaged: " + index.error);
}

void extractZip(const QString& archiveHost, const QString& targetHost, Report& report, const Limits& limits) {
  const Utf8ThreadLocale utf8;
  ZipIndex index;
  if (!readIndex(archiveHost, report, limits.maxEntries, index)) return;
  if (!index.error.empty()) {
    report.failure(std::string("error: ") + (index.notAnArchive ? "not a ZIP archive: " : "") + index.error +
                   "; nothing was extracted");
    return;
  }
  Extractor extractor(report, limits);
  if (!extractor.openTarget(targetHost)) return;
  if (!extractor.checkTotals(index.members.size(), declaredBytes(index.members))) return;

  // libarchive walks the members in the order of their local headers.
  std::vector<size_t> order(index.members.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return index.members[a].localOffset < index.members[b].localOffset; });

  const ArchiveReader reader = openArchiveReader(archiveHost, archive_read_support_format_zip_seekable, report);
  if (!reader) return;
  struct archive* a = reader.get();
  const std::string* password = currentPassphrase();
  for (size_t i : order) {
    const ZipMember& m = index.members[i];
    struct archive_entry* entry = nullptr;
    if (!nextHeader(a, m.name, entry, report)) break;
    if (archive_entry_size_is_set(entry) && !m.isFolder && !m.isSymlink &&
        static_cast<uint64_t>(archive_entry_size(entry)) != m.originalSize) {
      report.failure("error: the archive is damaged at " + m.name + " (its directory and its data disagree)");
      break;
    }
    if (placeLinkOrFolder(m, extractor)) continue;
    if (m.encrypted() && password == nullptr) {
      extractor.refuse(m.name, "encrypted; no password was given");
      continue;
    }
    MemberInfo info = infoOf(m);
    if (archive_entry_mtime_is_set(entry))
      info.mtimeNs = static_cast<int64_t>(archive_entry_mtime(entry)) * 1000000000LL + archive_entry_mtime_nsec(entry);
    if (!extractor.beginFile(info)) continue;
    uint32_t crc = 0;
    uint64_t expectedOffset = 0;
    const bool copied = copyMemberData(a, extractor, [&](const void* block, size_t size, int64_t offset) {
      if (static_cast<uint64_t>(offset) != expectedOffset) return std::string("the archive is damaged: its data has gaps");
      crc = crc32Zip(static_cast<const uint8_t*>(block), size, crc);
      expectedOffset += size;
      return std::string();
    });
    // WinZip AES (AE-2) stores no CRC; libarchive checks its authentication
    // code instead and fails the member's data when it does not match.
    const bool aesWithoutCrc = m.method == 99 && m.crc == 0;
    if (copied) extractor.commitFile(aesWithoutCrc || crc == m.crc);
  }
  extractor.finish();
}

}  // namespace kavrel::arc
