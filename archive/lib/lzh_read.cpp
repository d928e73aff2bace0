#include "archive/lib/lzh_read.h"

#include "archive/lib/crc.h"
#include "archive/lib/utf8_locale.h"
#include "archive/lib/listing.h"
#include "archive/lib/lzh_index.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>
#include <lha_decoder.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel::arc {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool openArchive(const QString& host, Report& report, int& fd, uint64_t& size) {
  fd = ::open(QFile::encodeName(host).constData(), O_RDONLY | O_CLOEXEC);
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    report.failure("error: the archive " + host.toStdString() + " cannot be opened (" +
                   (fd < 0 ? std::strerror(errno) : "not a file") + ")");
    if (fd >= 0) ::close(fd);
    fd = -1;
    return false;
  }
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

MemberInfo infoOf(const LzhMember& m) {
  MemberInfo info;
  info.name = m.name;
  info.mtimeNs = m.mtimeNs;
  info.declaredSize = m.originalSize;
  info.unixMode = m.unixMode & 07777;
  info.readOnly = (m.attribute & 0x01) != 0;
  return info;
}

// The libarchive path: one sequential pass, members matched to our index
// by position.
void extractWithLibarchive(const QString& archiveHost, const LzhIndex& index, Extractor& extractor, Report& report) {
  const Utf8ThreadLocale utf8;
  struct archive* a = archive_read_new();
  std::unique_ptr<struct archive, int (*)(struct archive*)> guard(a, archive_read_free);
  archive_read_support_format_lha(a);
  // Without a charset libarchive fails the header of any non-ASCII name;
  // the names it makes are not used (ours come from the index).
  archive_read_set_options(a, "hdrcharset=CP932");
  if (archive_read_open_filename(a, QFile::encodeName(archiveHost).constData(), 1 << 17) != ARCHIVE_OK) {
    report.failure(std::string("error: the archive cannot be read (") + archive_error_string(a) + ")");
    return;
  }
  std::vector<uint8_t> empty;
  for (const LzhMember& m : index.members) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) {
      report.failure("error: the archive ends before " + m.name);
      return;
    }
    if (r < ARCHIVE_WARN) {
      const char* why = archive_error_string(a);
      report.failure("error: the archive is damaged at " + m.name + " (" + (why ? why : "unreadable header") + ")");
      return;
    }
    if (!m.isFolder && !m.isSymlink && static_cast<uint64_t>(archive_entry_size(entry)) != m.originalSize) {
      report.failure("error: the archive is damaged at " + m.name + " (its headers disagree)");
      return;
    }
    if (m.isSymlink) {
      extractor.refuse(m.name, "links are not extracted");
      continue;
    }
    if (m.isFolder) {
      extractor.folder(infoOf(m));
      continue;
    }
    if (!extractor.beginFile(infoOf(m))) continue;
    bool failed = false;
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
      if (!extractor.write(block, size)) {
        extractor.abandonFile(extractor.failureReason());
        failed = true;
        break;
      }
    }
    // libarchive checks the member's CRC-16 itself and fails the last read
    // on a mismatch (tests prove it for stored and compressed members).
    if (!failed) extractor.commitFile(true);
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
    if (m.isSymlink) {
      extractor.refuse(m.name, "links are not extracted");
      continue;
    }
    if (m.isFolder) {
      extractor.folder(infoOf(m));
      continue;
    }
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
  int raw = -1;
  uint64_t size = 0;
  if (!openArchive(archiveHost, report, raw, size)) return;
  Fd fd(raw);
  const LzhIndex index = readLzhIndex(fd.get(), size, Limits{}.maxEntries);
  if (index.notAnArchive) {
    report.failure("error: " + archiveName + " is not an LZH archive (" + index.error + ")");
    return;
  }
  std::vector<ListRow> rows;
  for (const LzhMember& m : index.members) {
    ListRow row;
    row.name = m.name;
    row.originalSize = m.originalSize;
    row.packedSize = m.packedSize;
    row.method = m.method;
    row.mtimeNs = m.mtimeNs;
    row.attributes = dosAttributes(m.isFolder ? static_cast<uint8_t>(m.attribute | 0x10) : m.attribute);
    char crc[8];
    std::snprintf(crc, sizeof crc, "%04X", m.crc);
    row.crc = m.isFolder ? "" : crc;
    row.isFolder = m.isFolder;
    rows.push_back(std::move(row));
  }
  writeListing(archiveName, rows, report);
  if (!index.error.empty()) report.failure("error: the archive is damaged: " + index.error);
}

void extractLzh(const QString& archiveHost, const QString& targetHost, Report& report, const Limits& limits) {
  int raw = -1;
  uint64_t size = 0;
  if (!openArchive(archiveHost, report, raw, size)) return;
  Fd fd(raw);
  const LzhIndex index = readLzhIndex(fd.get(), size, limits.maxEntries);
  if (index.notAnArchive) {
    report.failure("error: not an LZH archive (" + index.error + "); nothing was extracted");
    return;
  }
  Extractor extractor(report, limits);
  if (!extractor.openTarget(targetHost)) return;
  uint64_t declared = 0;
  for (const LzhMember& m : index.members) declared += m.originalSize;
  if (index.members.size() >= limits.maxEntries && !index.error.empty()) {
    report.failure("error: " + index.error + "; nothing was extracted");
    return;
  }
  if (!extractor.checkTotals(index.members.size(), declared)) return;
  bool everyMethodFast = true;
  for (const LzhMember& m : index.members)
    if (!m.isSymlink && !libarchiveDecodes(m.method)) everyMethodFast = false;
  if (everyMethodFast)
    extractWithLibarchive(archiveHost, index, extractor, report);
  else
    extractWithLhasa(fd.get(), index, extractor);
  if (!index.error.empty()) report.failure("error: the archive is damaged: " + index.error);
  extractor.finish();
}

}  // namespace kavrel::arc
