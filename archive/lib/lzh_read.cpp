#include "archive/lib/lzh_read.h"

#include "archive/lib/archive_file.h"
#include "archive/lib/format/crc.h"
#include "archive/lib/index_member.h"
#include "archive/lib/libarchive_reader.h"
#include "archive/lib/utf8_locale.h"
#include "archive/lib/listing.h"
#include "archive/lib/format/lzh_index.h"

#include <archive.h>
#include <archive_entry.h>
#include <lha_decoder.h>

#include <algorithm>
#include <optional>
#include <unistd.h>

namespace kavrel::arc {
namespace {

// The methods libarchive decodes; everything else goes to liblhasa.
bool libarchiveDecodes(const std::string& method) {
  return method == "-lh0-" || method == "-lh5-" || method == "-lh6-" || method == "-lh7-" || method == "-lhd-";
}

// The libarchive path: one sequential pass, members matched to our index
// by position.
void extractWithLibarchive(const QString& archiveHost, const LzhIndex& index, Extractor& extractor, Report& report) {
  const Utf8ThreadLocale utf8;
  const ArchiveReader reader = openArchiveReader(archiveHost, archive_read_support_format_lha, report);
  if (!reader) return;
  struct archive* a = reader.get();
  for (const LzhMember& m : index.members) {
    struct archive_entry* entry = nullptr;
    if (!nextHeader(a, m.name, entry, report)) return;
    if (!m.isFolder && !m.isSymlink && static_cast<uint64_t>(archive_entry_size(entry)) != m.originalSize) {
      report.failure("error: the archive is damaged at " + m.name + " (its headers disagree)");
      return;
    }
    if (placeLinkOrFolder(m, extractor)) continue;
    if (!extractor.beginFile(infoOf(m))) continue;
    // libarchive checks the member's CRC-16 itself and fails the last read
    // on a mismatch (tests prove it for stored and compressed members).
    if (copyMemberData(a, extractor)) extractor.commitFile(true);
  }
}

struct RawSource {
  int fd;
  uint64_t offset;
  uint64_t left;
};

size_t readRaw(void* buffer, size_t size, void* user) {
  auto* source = static_cast<RawSource*>(user);
  const size_t want = static_cast<size_t>(std::min<uint64_t>(size, source->left));
  if (want == 0) return 0;
  const ssize_t n = ::pread(source->fd, buffer, want, static_cast<off_t>(source->offset));
  if (n <= 0) return 0;
  source->offset += static_cast<uint64_t>(n);
  source->left -= static_cast<uint64_t>(n);
  return static_cast<size_t>(n);
}

// The liblhasa path: each member's raw data through its decoder; we never
// ask for more than the member declares.
void extractWithLhasa(int fd, const LzhIndex& index, Extractor& extractor) {
  std::vector<uint8_t> buffer(1 << 16);
  for (const LzhMember& m : index.members) {
    if (placeLinkOrFolder(m, extractor)) continue;
    std::string method = m.method;
    LHADecoderType* type = lha_decoder_for_name(method.data());
    if (type == nullptr) {
      extractor.refuse(m.name, "the compression method " + m.method + " is not supported");
      continue;
    }
    if (!extractor.beginFile(infoOf(m))) continue;
    RawSource source{fd, m.dataOffset, m.packedSize};
    LHADecoder* decoder = lha_decoder_new(type, readRaw, &source, static_cast<size_t>(m.originalSize));
    if (decoder == nullptr) {
      extractor.abandonFile("the decoder cannot be started");
      continue;
    }
    uint16_t crc = 0;
    uint64_t done = 0;
    bool failed = false;
    while (done < m.originalSize) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), m.originalSize - done));
      const size_t got = lha_decoder_read(decoder, buffer.data(), want);
      if (got == 0) break;
      crc = crc16Arc(buffer.data(), got, crc);
      if (!extractor.write(buffer.data(), got)) {
        extractor.abandonFile(extractor.failureReason());
        failed = true;
        break;
      }
      done += got;
    }
    lha_decoder_free(decoder);
    if (!failed) extractor.commitFile(crc == m.crc);
  }
}

}  // namespace

void listLzh(const QString& archiveHost, const std::string& archiveName, Report& report) {
  const std::optional<ArchiveFile> file = openArchiveFile(archiveHost, report);
  if (!file) return;
  const LzhIndex index = readLzhIndex(file->fd(), file->size(), Limits{}.maxEntries);
  if (index.notAnArchive) {
    report.failure("error: " + archiveName + " is not an LZH archive (" + index.error + ")");
    return;
  }
  std::vector<ListRow> rows;
  for (const LzhMember& m : index.members) {
    rows.push_back(listRowOf(m, m.method, 4));
  }
  writeListing(archiveName, rows, report);
  if (!index.error.empty()) report.failure("error: the archive is damaged: " + index.error);
}

void extractLzh(const QString& archiveHost, const QString& targetHost, Report& report, const Limits& limits) {
  const std::optional<ArchiveFile> file = openArchiveFile(archiveHost, report);
  if (!file) return;
  const LzhIndex index = readLzhIndex(file->fd(), file->size(), limits.maxEntries);
  if (index.notAnArchive) {
    report.failure("error: not an LZH archive (" + index.error + "); nothing was extracted");
    return;
  }
  Extractor extractor(report, limits);
  if (!extractor.openTarget(targetHost)) return;
  extractor.protectArchive(archiveHost);
  if (index.members.size() >= limits.maxEntries && !index.error.empty()) {
    report.failure("error: " + index.error + "; nothing was extracted");
    return;
  }
  if (!extractor.checkTotals(index.members.size(), declaredBytes(index.members))) return;
  bool everyMethodFast = true;
  for (const LzhMember& m : index.members)
    if (!m.isSymlink && !libarchiveDecodes(m.method)) everyMethodFast = false;
  if (everyMethodFast)
    extractWithLibarchive(archiveHost, index, extractor, report);
  else
    extractWithLhasa(file->fd(), index, extractor);
  if (!index.error.empty()) report.failure("error: the archive is damaged: " + index.error);
  extractor.finish();
}

}  // namespace kavrel::arc
