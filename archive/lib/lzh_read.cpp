/*
 * Lists and extracts LZH archives from an index of members read once from the open file.
 * Extraction picks one of three ways for the whole archive: decoding on several threads, a single
 * libarchive pass, or liblhasa as soon as one member that is not a link needs it. The two
 * libarchive ways depend on the reader staying in step with the index, while liblhasa gets each
 * member's bytes by offset. In each way the Extractor opens, fills and commits or drops the files.
 * An error found in the index is reported last, after the members before the damage are listed or
 * extracted.
 */
#include "archive/lib/lzh_read.h"

#include "archive/lib/archive_file.h"
#include "archive/lib/format/byte_order.h"
#include "archive/lib/format/crc.h"
#include "archive/lib/index_member.h"
#include "archive/lib/libarchive_reader.h"
#include "archive/lib/lzh_read_decoder.h"
#include "archive/lib/parallel_extraction.h"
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
  // -lhd- marks a folder entry without data; it counts here because extractLzh exempts only links
  // from this test, so a folder would otherwise send the whole archive to liblhasa.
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
    // Folders, links and refused files take a header too, or the reader would fall behind the
    // index. After a failure the position is lost, so the pass ends.
    if (!nextHeader(a, m.name, entry, report)) return;
    if (!m.isFolder && !m.isSymlink && static_cast<uint64_t>(archive_entry_size(entry)) != m.originalSize) {
      report.failure("error: the archive is damaged at " + m.name + " (its headers disagree)");
      return;
    }
    if (placeLinkOrFolder(m, extractor)) continue;
    // Data of a refused file stays unread; libarchive steps over it when the next header is asked
    // for.
    if (!extractor.beginFile(infoOf(m))) continue;
    // libarchive checks the member's CRC-16 itself and fails the last read
    // on a mismatch (tests prove it for stored and compressed members).
    if (copyMemberData(a, extractor)) extractor.commitFile(true);
  }
}

// The part of one member's packed data not yet read. offset and left move together, so their sum
// stays at the end of the data.
struct RawSource {
  int fd;
  uint64_t offset;
  uint64_t left;
};

// Input callback of the liblhasa decoder, with a RawSource as user. A short read is fine, as the
// decoder asks again; a failed read returns 0 and so looks like the end of the data.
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
    // Links and folders are placed before the method is looked up, so theirs never matters.
    if (placeLinkOrFolder(m, extractor)) continue;
    // A copy, because lha_decoder_for_name takes a pointer to non-const characters.
    std::string method = m.method;
    LHADecoderType* type = lha_decoder_for_name(method.data());
    // Only this member is refused: the next one is found by its own offset and does not depend on
    // it.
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
    // A member of 150000 bytes is asked for as 65536, 65536 and 18928. An empty one skips the loop
    // and keeps CRC 0.
    while (done < m.originalSize) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), m.originalSize - done));
      const size_t got = lha_decoder_read(decoder, buffer.data(), want);
      if (got == 0) break;
      crc = crc16Arc(buffer.data(), got, crc);
      if (!extractor.write(buffer.data(), got)) {
        extractor.abandonFile(extractor.failureReason());
        // abandonFile has already dropped the file, so commitFile must not follow. Leaving by
        // break still frees the decoder.
        failed = true;
        break;
      }
      done += got;
    }
    lha_decoder_free(decoder);
    if (!failed) extractor.commitFile(crc == m.crc);
  }
}

// Steps reader forward to member i's header; at counts the member whose
// header comes next. false when the archive ends or fails before it.
bool stepTo(struct archive* reader, size_t& at, size_t i) {
  struct archive_entry* entry = nullptr;
  // at lives on between calls: from 0, asking for member 2 reads three headers and leaves 3, and
  // asking for member 5 then reads three more. Members must therefore be asked for in ascending
  // order.
  for (; at <= i; ++at)
    if (archive_read_next_header(reader, &entry) < ARCHIVE_WARN) return false;
  return true;
}

// The archive as Run sees it. checkHeader, placeWithoutData and extractInOnePass move the readers
// or the Extractor and run on the calling thread, in member order. decode runs on the workers, so
// it touches only the index, the descriptor at explicit offsets and the worker's own scratch.
class LzhParallelSource : public ParallelSource {
 public:
  LzhParallelSource(const QString& host, int fd, const LzhIndex& index, ArchiveReader walker, Report& report)
      : host_(host), fd_(fd), index_(index), walker_(std::move(walker)), report_(report) {}

  size_t memberCount() const override { return index_.members.size(); }
  const std::string& memberName(size_t i) const override { return index_.members[i].name; }

  // The header checks of the one pass, with libarchive stepping over the
  // data.
  bool checkHeader(size_t i, Report& report) override {
    // Each call reads one header, so i must go up from 0 without gaps. Run prepares members that
    // way and stops at the first false.
    const LzhMember& m = index_.members[i];
    struct archive_entry* entry = nullptr;
    if (!nextHeader(walker_.get(), m.name, entry, report)) return false;
    if (!m.isFolder && !m.isSymlink && static_cast<uint64_t>(archive_entry_size(entry)) != m.originalSize) {
      report.failure("error: the archive is damaged at " + m.name + " (its headers disagree)");
      return false;
    }
    return true;
  }

  // Run weighs members by this when choosing which to decode early; folders and links add nothing
  // to the total.
  uint64_t fileSize(size_t i) const override {
    const auto& m = index_.members[i];
    return m.isFolder || m.isSymlink ? 0 : m.originalSize;
  }

  // true means the member is finished. info is filled only on false, when a file is to be written.
  bool placeWithoutData(size_t i, Extractor& extractor, MemberInfo& info) override {
    const LzhMember& m = index_.members[i];
    if (placeLinkOrFolder(m, extractor)) return true;
    info = infoOf(m);
    return false;
  }

  // A worker's own decoder, reading the archive at each member's offset.
  struct Decoder : Scratch {
    LzhStreamDecoder decoder;
    std::vector<uint8_t> buffer;
  };
  std::unique_ptr<Scratch> newScratch() const override { return std::make_unique<Decoder>(); }

  // false means either unproven data or a refused write. Run tells them apart by its own failure
  // text, and only unproven data is read again through extractInOnePass.
  bool decode(size_t i, const Write& write, Scratch& scratch) const override {
    const LzhMember& m = index_.members[i];
    Decoder& own = static_cast<Decoder&>(scratch);
    if (m.method == "-lh0-") return copyStored(m, write, own.buffer);
    // -lh6- gives 15, a dictionary of 32 KiB. 0 stands for any other method, which is left to the
    // one-pass reading.
    const int dictionaryBits = m.method == "-lh5-" ? 13 : m.method == "-lh6-" ? 15 : m.method == "-lh7-" ? 16 : 0;
    if (dictionaryBits == 0) return false;
    return own.decoder.decode({fd_, m.dataOffset, m.packedSize, m.originalSize, m.crc, dictionaryBits}, write);
  }

  // The one pass's own reading of the member, on a second libarchive reader
  // that follows the report.
  void extractInOnePass(size_t i, Extractor& extractor) override {
    // Opened at the first unproven member, so an archive proven throughout needs no second reader.
    if (!reference_) {
      reference_ = openArchiveReader(host_, archive_read_support_format_lha, report_);
      if (!reference_) return;
    }
    // Returning without a commit leaves the file open; Run then abandons it as damaged.
    if (!stepTo(reference_.get(), referenceAt_, i)) return;
    if (copyMemberData(reference_.get(), extractor)) extractor.commitFile(true);
  }

 private:
  // A stored member's bytes, checked against its CRC.
  bool copyStored(const LzhMember& m, const Write& write, std::vector<uint8_t>& buffer) const {
    // Stored bytes are the original bytes, so differing sizes prove nothing here and libarchive
    // has to judge the member.
    if (m.packedSize != m.originalSize) return false;
    buffer.resize(1 << 17);
    uint16_t crc = 0;
    for (uint64_t done = 0; done < m.originalSize;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), m.originalSize - done));
      if (!readAt(fd_, m.dataOffset + done, buffer.data(), want)) return false;
      crc = crc16Arc(buffer.data(), want, crc);
      if (!write(buffer.data(), want)) return false;
      done += want;
    }
    // The bytes went to write before the CRC was known, so on false the caller has to discard
    // them.
    return crc == m.crc;
  }

  QString host_;
  int fd_;
  // Held by reference, as is report_: both must outlive this object.
  const LzhIndex& index_;
  ArchiveReader walker_;
  Report& report_;
  ArchiveReader reference_{nullptr, archive_read_free};
  // The member whose header reference_ reads next; it must change only together with that reader.
  size_t referenceAt_ = 0;
};

// Whether the parallel extraction takes an archive whose every method
// libarchive decodes: two files or more, read whole, and the end mark after
// the last member's data (which libarchive reads before it ends that member).
bool parallelFits(const LzhIndex& index, uint64_t fileSize) {
  const size_t files = static_cast<size_t>(
      std::count_if(index.members.begin(), index.members.end(), [](const LzhMember& m) { return !m.isFolder && !m.isSymlink; }));
  // The count comes first, so back() is not reached on an empty index. With a file of 1000 bytes,
  // a last member ending at 999 fits and one ending at 1000 does not.
  return files >= 2 && index.complete() && index.members.back().endOffset() < fileSize;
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
  // An index that stopped at the entry limit with an error extracts nothing. With fewer members,
  // the ones before the error are still extracted and the error follows at the end.
  if (index.members.size() >= limits.maxEntries && !index.error.empty()) {
    report.failure("error: " + index.error + "; nothing was extracted");
    return;
  }
  // Checked on the declared sizes, before any member is placed.
  if (!extractor.checkTotals(index.members.size(), declaredBytes(index.members))) return;
  bool everyMethodFast = true;
  for (const LzhMember& m : index.members)
    if (!m.isSymlink && !libarchiveDecodes(m.method)) everyMethodFast = false;
  const int threads = extractionThreads(limits);
  if (everyMethodFast && threads > 1 && parallelFits(index, file->size())) {
    const Utf8ThreadLocale utf8;
    ArchiveReader walker = openArchiveReader(archiveHost, archive_read_support_format_lha, report);
    if (walker) {
      LzhParallelSource source(archiveHost, file->fd(), index, std::move(walker), report);
      // Returns only after its workers have joined, so the source, the index and the descriptor
      // may be locals here.
      extractInParallel(source, extractor, report, threads);
    }
  } else if (everyMethodFast)
    extractWithLibarchive(archiveHost, index, extractor, report);
  else
    extractWithLhasa(file->fd(), index, extractor);
  if (!index.error.empty()) report.failure("error: the archive is damaged: " + index.error);
  extractor.finish();
}

}  // namespace kavrel::arc
