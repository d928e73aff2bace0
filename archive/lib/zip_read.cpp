#include "archive/lib/zip_read.h"

#include "archive/lib/crc.h"
#include "archive/lib/utf8_locale.h"
#include "archive/lib/listing.h"
#include "archive/lib/zip_index.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel::arc {
namespace {

bool readIndex(const QString& host, Report& report, uint64_t maxEntries, ZipIndex& index) {
  const int fd = ::open(QFile::encodeName(host).constData(), O_RDONLY | O_CLOEXEC);
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    report.failure("error: the archive " + host.toStdString() + " cannot be opened (" +
                   (fd < 0 ? std::strerror(errno) : "not a file") + ")");
    if (fd >= 0) ::close(fd);
    return false;
  }
  index = readZipIndex(fd, static_cast<uint64_t>(st.st_size), maxEntries);
  ::close(fd);
  return true;
}

MemberInfo infoOf(const ZipMember& m) {
  MemberInfo info;
  info.name = m.name;
  info.mtimeNs = m.mtimeNs;
  info.declaredSize = m.originalSize;
  info.unixMode = m.unixMode & 07777;
  info.readOnly = (m.dosAttributes & 0x01) != 0;
  return info;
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
    ListRow row;
    row.name = m.name;
    row.originalSize = m.originalSize;
    row.packedSize = m.packedSize;
    row.method = zipMethodName(m.method);
    row.mtimeNs = m.mtimeNs;
    row.attributes = dosAttributes(static_cast<uint8_t>(m.dosAttributes | (m.isFolder ? 0x10 : 0)), m.encrypted());
    char crc[12];
    std::snprintf(crc, sizeof crc, "%08X", m.crc);
    row.crc = m.isFolder ? "" : crc;
    row.isFolder = m.isFolder;
    rows.push_back(std::move(row));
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
  uint64_t declared = 0;
  for (const ZipMember& m : index.members) declared += m.originalSize;
  if (!extractor.checkTotals(index.members.size(), declared)) return;

  // libarchive walks the members in the order of their local headers.
  std::vector<size_t> order(index.members.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return index.members[a].localOffset < index.members[b].localOffset; });

  struct archive* a = archive_read_new();
  std::unique_ptr<struct archive, int (*)(struct archive*)> guard(a, archive_read_free);
  archive_read_support_format_zip_seekable(a);
  // Names are ours (the index); this only keeps libarchive from failing a
  // header whose name it cannot convert.
  archive_read_set_options(a, "hdrcharset=CP932");
  if (archive_read_open_filename(a, QFile::encodeName(archiveHost).constData(), 1 << 17) != ARCHIVE_OK) {
    report.failure(std::string("error: the archive cannot be read (") + archive_error_string(a) + ")");
    return;
  }
  for (size_t i : order) {
    const ZipMember& m = index.members[i];
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) {
      report.failure("error: the archive ends before " + m.name);
      break;
    }
    if (r < ARCHIVE_WARN) {
      const char* why = archive_error_string(a);
      report.failure("error: the archive is damaged at " + m.name + " (" + (why ? why : "unreadable header") + ")");
      break;
    }
    if (archive_entry_size_is_set(entry) && !m.isFolder && !m.isSymlink &&
        static_cast<uint64_t>(archive_entry_size(entry)) != m.originalSize) {
      report.failure("error: the archive is damaged at " + m.name + " (its directory and its data disagree)");
      break;
    }
    if (m.isSymlink) {
      extractor.refuse(m.name, "links are not extracted");
      continue;
    }
    if (m.isFolder) {
      extractor.folder(infoOf(m));
      continue;
    }
    if (m.encrypted()) {
      extractor.refuse(m.name, "encrypted; no password is asked for");
      continue;
    }
    MemberInfo info = infoOf(m);
    if (archive_entry_mtime_is_set(entry))
      info.mtimeNs = static_cast<int64_t>(archive_entry_mtime(entry)) * 1000000000LL + archive_entry_mtime_nsec(entry);
    if (!extractor.beginFile(info)) continue;
    uint32_t crc = 0;
    bool failed = false;
    uint64_t expectedOffset = 0;
    while (true) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      const int rd = archive_read_data_block(a, &block, &size, &offset);
      if (rd == ARCHIVE_EOF) break;
      if (rd < ARCHIVE_OK) {
        const char* why = archive_error_string(a);
        extractor.abandonFile(std::string("the archive is damaged: ") + (why ? why : "unreadable data"));
        failed = true;
        break;
      }
      if (static_cast<uint64_t>(offset) != expectedOffset) {
        extractor.abandonFile("the archive is damaged: its data has gaps");
        failed = true;
        break;
      }
      crc = crc32Zip(static_cast<const uint8_t*>(block), size, crc);
      if (!extractor.write(block, size)) {
        extractor.abandonFile(extractor.failureReason());
        failed = true;
        break;
      }
      expectedOffset += size;
    }
    if (!failed) extractor.commitFile(crc == m.crc);
  }
  extractor.finish();
}

}  // namespace kavrel::arc
