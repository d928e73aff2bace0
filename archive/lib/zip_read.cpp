#include "archive/lib/zip_read.h"

#include "archive/lib/archive_file.h"
#include "archive/lib/format/crc.h"
#include "archive/lib/index_member.h"
#include "archive/lib/libarchive_reader.h"
#include "archive/lib/utf8_locale.h"
#include "archive/lib/listing.h"
#include "archive/lib/format/byte_order.h"
#include "archive/lib/format/deflate64.h"
#include "archive/lib/format/zip_directory.h"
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

// The methods the decoder behind the extraction reads.
bool decodable(uint16_t method) {
  switch (method) {
    case 0:   // stored
    case 8:   // deflate
    case 9:   // Deflate64, by our own decoder
    case 12:  // bzip2
    case 14:  // LZMA
    case 95:  // xz
    case 98:  // PPMd
    case 99:  // WinZip AES around one of these (libarchive decrypts it)
      return true;
    default: return false;
  }
}

// Decodes a Deflate64 member from the raw bytes (libarchive does not read
// the method) into the file extractor has begun.
void extractDeflate64(int fd, const ZipMember& m, Extractor& extractor) {
  uint64_t at = m.dataOffset;
  const uint64_t end = m.dataOffset + m.packedSize;
  uint32_t crc = 0;
  std::string error;
  const bool ok = inflate64(
      [&](uint8_t* buffer, size_t size) -> size_t {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size, end - at));
        if (want == 0 || !readAt(fd, at, buffer, want)) return 0;
        at += want;
        return want;
      },
      [&](const uint8_t* data, size_t size) {
        crc = crc32Zip(data, size, crc);
        return extractor.write(data, size);
      },
      m.originalSize, error);
  if (!ok) {
    extractor.abandonFile(error.empty() ? extractor.failureReason() : error);
    return;
  }
  extractor.commitFile(crc == m.crc);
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
  extractor.protectArchive(archiveHost);
  if (!extractor.checkTotals(index.members.size(), declaredBytes(index.members))) return;

  // libarchive walks the members in the order of their local headers.
  std::vector<size_t> order(index.members.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return index.members[a].localOffset < index.members[b].localOffset; });

  const ArchiveReader reader = openArchiveReader(archiveHost, archive_read_support_format_zip_seekable, report);
  if (!reader) return;
  const std::optional<ArchiveFile> raw = openArchiveFile(archiveHost, report);
  if (!raw) return;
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
    if (m.method == 9 && m.encrypted()) {
      extractor.refuse(m.name, "encrypted Deflate64 is not supported");
      continue;
    }
    if (!decodable(m.method)) {
      extractor.refuse(m.name, "unsupported method " + std::string(m.method == 9 ? "Deflate64" : zipMethodName(m.method)));
      continue;
    }
    MemberInfo info = infoOf(m);
    if (archive_entry_mtime_is_set(entry))
      info.mtimeNs = static_cast<int64_t>(archive_entry_mtime(entry)) * 1000000000LL + archive_entry_mtime_nsec(entry);
    if (!extractor.beginFile(info)) continue;
    if (m.method == 9) {
      extractDeflate64(raw->fd(), m, extractor);
      continue;
    }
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
