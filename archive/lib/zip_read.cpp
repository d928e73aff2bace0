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
#include "archive/lib/parallel_extraction.h"
#include "archive/lib/passphrase.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <numeric>
#include <optional>

#include <libdeflate.h>
#include <zlib.h>

namespace kavrel::arc {
namespace {

// A wrong key passes the traditional one-byte password check once in 256
// tries; its garbage then fails the decoder or the CRC like damage would.
constexpr const char* kWrongPasswordOrDamaged = "wrong password, or the archive is damaged";

// True means only that the file could be opened. The index may still carry notAnArchive or an
// error, which the caller must look at before trusting the members.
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
        // Clipped to the member's end so the decoder cannot run into the next member: with 100
        // packed bytes and a buffer of 64, the calls return 64, 36 and then 0.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size, end - at));
        // A failed read also returns 0, so the decoder sees it as the end of the input.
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
    // An empty error means the decoder had no complaint of its own, so the reason is taken from
    // the extractor, whose write can also stop the decoding.
    extractor.abandonFile(error.empty() ? extractor.failureReason() : error);
    return;
  }
  extractor.commitFile(crc == m.crc);
}

// The current member's data from libarchive into the file extractor has
// begun, its CRC checked, and the file ended.
void copyZipData(struct archive* a, const ZipMember& m, Extractor& extractor) {
  uint32_t crc = 0;
  uint64_t expectedOffset = 0;
  const bool copied = copyMemberData(a, extractor, [&](const void* block, size_t size, int64_t offset) {
    // Blocks must join without a hole, since the CRC runs over them in sequence. After a block of
    // 4096 bytes at offset 0 the next must start at 4096; one at 8192 stops the copy. An empty
    // string lets it go on.
    if (static_cast<uint64_t>(offset) != expectedOffset) return std::string("the archive is damaged: its data has gaps");
    crc = crc32Zip(static_cast<const uint8_t*>(block), size, crc);
    expectedOffset += size;
    return std::string();
  }, m.encrypted() ? kWrongPasswordOrDamaged : nullptr);
  // WinZip AES (AE-2) stores no CRC; libarchive checks its authentication
  // code instead and fails the member's data when it does not match.
  const bool aesWithoutCrc = m.method == 99 && m.crc == 0;
  // An encrypted member with a bad CRC is abandoned with the password message, as the two causes
  // look alike; an unencrypted one leaves the mismatch to commitFile. When the copy failed,
  // neither branch touches the extractor.
  if (copied && m.encrypted() && !aesWithoutCrc && crc != m.crc) extractor.abandonFile(kWrongPasswordOrDamaged);
  else if (copied) extractor.commitFile(aesWithoutCrc || crc == m.crc);
}

// The header checks of one pass for the member m, libarchive's entry at
// hand; false ends the extraction (reported).
bool headerAgrees(struct archive_entry* entry, const ZipMember& m, Report& report) {
  // The sizes are compared only when libarchive has one, because a local header may leave it to a
  // later data descriptor.
  if (archive_entry_size_is_set(entry) && !m.isFolder && !m.isSymlink &&
      static_cast<uint64_t>(archive_entry_size(entry)) != m.originalSize) {
    report.failure("error: the archive is damaged at " + m.name + " (its directory and its data disagree)");
    return false;
  }
  return true;
}

// What a member's file is given: the directory's facts, with the time of
// the local header's extra fields when libarchive found one there.
MemberInfo fileInfo(const ZipMember& m, struct archive_entry* entry) {
  MemberInfo info = infoOf(m);
  // Seconds are widened to 64 bits before the multiplication: 2 s and 500 ns become 2000000500.
  if (archive_entry_mtime_is_set(entry))
    info.mtimeNs = static_cast<int64_t>(archive_entry_mtime(entry)) * 1000000000LL + archive_entry_mtime_nsec(entry);
  return info;
}

// Members the parallel extraction writes itself: stored or deflated, not
// encrypted (zlib over the member's bytes); other archives take one pass.
bool decodedInParallel(const ZipMember& m) {
  return m.isFolder || m.isSymlink || (!m.encrypted() && (m.method == 0 || m.method == 8));
}

class ZipParallelSource : public ParallelSource {
 public:
  ZipParallelSource(const QString& host, int fd, const ZipIndex& index, const std::vector<size_t>& order,
                    ArchiveReader walker, Report& report)
      : host_(host), fd_(fd), index_(index), order_(order), walker_(std::move(walker)), report_(report),
        infos_(order.size()), wholeFrom_(wholeFrom(index)) {}

  size_t memberCount() const override { return order_.size(); }
  const std::string& memberName(size_t i) const override { return member(i).name; }

  // walker_ moves one header per call, so the calls must come for i = 0, 1, 2 and so on without
  // gaps. The result is kept in infos_[i] for placeWithoutData.
  bool checkHeader(size_t i, Report& report) override {
    struct archive_entry* entry = nullptr;
    if (!nextHeader(walker_.get(), member(i).name, entry, report) || !headerAgrees(entry, member(i), report))
      return false;
    infos_[i] = fileInfo(member(i), entry);
    return true;
  }

  uint64_t fileSize(size_t i) const override {
    const auto& m = member(i);
    return m.isFolder || m.isSymlink ? 0 : m.originalSize;
  }

  // True means the member is finished, being a link or folder. Otherwise info is filled from
  // infos_[i], so checkHeader(i) must have run before.
  bool placeWithoutData(size_t i, Extractor& extractor, MemberInfo& info) override {
    if (placeLinkOrFolder(member(i), extractor)) return true;
    info = infos_[i];
    return false;
  }

  // The changing state of a decode lives here and not in the source, which lets decode be const.
  // Threads decoding at the same time each need their own.
  struct Inflater : Scratch {
    z_stream z{};
    bool ready = false;
    std::vector<uint8_t> in = std::vector<uint8_t>(1 << 16);
    std::vector<uint8_t> out = std::vector<uint8_t>(1 << 17);
    // Negative window bits select raw deflate, since ZIP members carry no zlib header or trailer.
    Inflater() { ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; }
    ~Inflater() override {
      if (ready) inflateEnd(&z);
    }
  };
  std::unique_ptr<Scratch> newScratch() const override { return std::make_unique<Inflater>(); }

  bool decode(size_t i, const Write& write, Scratch& scratch) const override {
    const ZipMember& m = member(i);
    Inflater& own = static_cast<Inflater&>(scratch);
    uint64_t at = m.dataOffset;
    const uint64_t end = m.dataOffset + m.packedSize;
    uint32_t crc = 0;
    uint64_t done = 0;
    if (m.method == 0) {
      if (m.packedSize != m.originalSize) return false;
      while (at < end) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(own.out.size(), end - at));
        if (!readAt(fd_, at, own.out.data(), want)) return false;
        crc = crc32Zip(own.out.data(), want, crc);
        if (!write(own.out.data(), want)) return false;
        at += want;
      }
      return crc == m.crc;
    }
    if (m.originalSize >= wholeFrom_ && takeWhole(m)) {
      const bool proven = inflateWhole(m, write);
      wholeBytes_.fetch_sub(wholeCost(m), std::memory_order_relaxed);
      return proven;
    }
    if (!own.ready || inflateReset(&own.z) != Z_OK) return false;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      if (own.z.avail_in == 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(own.in.size(), end - at));
        if (want == 0 || !readAt(fd_, at, own.in.data(), want)) return false;
        at += want;
        own.z.next_in = own.in.data();
        own.z.avail_in = static_cast<uInt>(want);
      }
      own.z.next_out = own.out.data();
      own.z.avail_out = static_cast<uInt>(own.out.size());
      status = inflate(&own.z, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) return false;
      const size_t got = own.out.size() - own.z.avail_out;
      if (got > m.originalSize - done) return false;
      crc = crc32Zip(own.out.data(), got, crc);
      if (got > 0 && !write(own.out.data(), got)) return false;
      done += got;
    }
    // The stream ends where the directory says the data ends.
    return own.z.avail_in == 0 && at == end && done == m.originalSize && crc == m.crc;
  }

  // Opens the second reader on first use and moves it forward to member i. It cannot go back, so
  // calls must come with rising i.
  void extractInOnePass(size_t i, Extractor& extractor) override {
    if (!reference_) {
      reference_ = openArchiveReader(host_, archive_read_support_format_zip_seekable, report_);
      if (!reference_) return;
    }
    struct archive_entry* entry = nullptr;
    // referenceAt_ counts the headers already read: after member 2 it is 3, and a call for member
    // 5 reads three more. Warnings are accepted; anything worse ends the call.
    for (; referenceAt_ <= i; ++referenceAt_)
      if (archive_read_next_header(reference_.get(), &entry) < ARCHIVE_WARN) return;
    copyZipData(reference_.get(), member(i), extractor);
  }

 private:
  const ZipMember& member(size_t i) const { return index_.members[order_[i]]; }

  // A heavy member (heavyMemberFrom) is inflated in one piece by
  // libdeflate, more than twice as fast as zlib's stream, when its packed
  // and original bytes fit in what is left of a budget shared by the
  // workers; else by the stream, whose buffers are reused.
  static uint64_t wholeFrom(const ZipIndex& index) {
    uint64_t total = 0;
    for (const ZipMember& m : index.members) total += m.isFolder || m.isSymlink ? 0 : m.originalSize;
    return heavyMemberFrom(total);
  }
  static constexpr uint64_t kWholeBudget = uint64_t(16) << 20;
  static uint64_t wholeCost(const ZipMember& m) { return m.packedSize + m.originalSize; }
  bool takeWhole(const ZipMember& m) const {
    const uint64_t cost = wholeCost(m);
    if (cost > kWholeBudget) return false;
    if (wholeBytes_.fetch_add(cost, std::memory_order_relaxed) + cost <= kWholeBudget) return true;
    wholeBytes_.fetch_sub(cost, std::memory_order_relaxed);
    return false;
  }
  bool inflateWhole(const ZipMember& m, const Write& write) const {
    // Neither buffer is cleared first: reading and decoding fill them.
    const size_t packed = static_cast<size_t>(m.packedSize), size = static_cast<size_t>(m.originalSize);
    const std::unique_ptr<uint8_t[]> in(new (std::nothrow) uint8_t[packed]);
    const std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[size]);
    if (!in || !out || !readAt(fd_, m.dataOffset, in.get(), packed)) return false;
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    bool proven = false;
    if (inflater != nullptr) {
      size_t used = 0, got = 0;
      const libdeflate_result result =
          libdeflate_deflate_decompress_ex(inflater, in.get(), packed, out.get(), size, &used, &got);
      libdeflate_free_decompressor(inflater);
      // The stream ends where the directory says the data ends.
      proven = result == LIBDEFLATE_SUCCESS && used == m.packedSize && got == size &&
               libdeflate_crc32(0, out.get(), size) == m.crc;
    }
    for (size_t at = 0; proven && at < size; at += size_t(1) << 20)
      proven = write(out.get() + at, std::min(size - at, size_t(1) << 20));
    return proven;
  }

  QString host_;
  int fd_;
  const ZipIndex& index_;
  const std::vector<size_t>& order_;
  ArchiveReader walker_;
  Report& report_;
  std::vector<MemberInfo> infos_;
  ArchiveReader reference_{nullptr, archive_read_free};
  size_t referenceAt_ = 0;
  const uint64_t wholeFrom_;
  mutable std::atomic<uint64_t> wholeBytes_{0};  // held by members inflated in one piece
};

// One member outside the parallel methods sends the whole archive through the single pass. Folders
// and links do not count as work to share, so three folders and one file give false.
bool parallelFits(const ZipIndex& index) {
  size_t files = 0;
  for (const ZipMember& m : index.members) {
    if (!decodedInParallel(m)) return false;
    if (!m.isFolder && !m.isSymlink) ++files;
  }
  return files >= 2;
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
  // Comes after the listing, so a damaged directory still shows the members that could be read.
  if (!index.error.empty()) report.failure("error: the archive is damaged: " + index.error);
}

void extractZip(const QString& archiveHost, const QString& targetHost, Report& report, const Limits& limits) {
  // Declared first so that the locale outlasts every libarchive reader below.
  const Utf8ThreadLocale utf8;
  ZipIndex index;
  if (!readIndex(archiveHost, report, limits.maxEntries, index)) return;
  // Stricter than listing: any directory error stops here, before the target is opened.
  if (!index.error.empty()) {
    report.failure(std::string("error: ") + (index.notAnArchive ? "not a ZIP archive: " : "") + index.error +
                   "; nothing was extracted");
    return;
  }
  Extractor extractor(report, limits);
  if (!extractor.openTarget(targetHost)) return;
  extractor.protectArchive(archiveHost);
  // Uses the directory's declared sizes, so an archive over the limits is turned away before any
  // member is decoded.
  if (!extractor.checkTotals(index.members.size(), declaredBytes(index.members))) return;

  // libarchive walks the members in the order of their local headers.
  std::vector<size_t> order(index.members.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Sorts indices and leaves the members in place: local offsets 500, 0, 200 give the order 1, 2,
  // 0.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return index.members[a].localOffset < index.members[b].localOffset; });

  const int threads = extractionThreads(limits);
  const bool parallel = threads > 1 && parallelFits(index);
  // In parallel only headers are read here, each after a seek that drops
  // the buffer: small reads.
  ArchiveReader reader =
      openArchiveReader(archiveHost, archive_read_support_format_zip_seekable, report, parallel ? 1 << 13 : kReaderBlockSize);
  if (!reader) return;
  const std::optional<ArchiveFile> raw = openArchiveFile(archiveHost, report);
  if (!raw) return;
  if (parallel) {
    // The source takes over the reader but only borrows raw's descriptor, so raw must stay open
    // until the extraction is done.
    ZipParallelSource source(archiveHost, raw->fd(), index, order, std::move(reader), report);
    extractInParallel(source, extractor, report, threads);
    extractor.finish();
    return;
  }
  struct archive* a = reader.get();
  const std::string* password = currentPassphrase();
  for (size_t i : order) {
    const ZipMember& m = index.members[i];
    struct archive_entry* entry = nullptr;
    // Must run for each member, even one refused below, or libarchive's entry would fall out of
    // step with order. A failure leaves the loop but still reaches finish().
    if (!nextHeader(a, m.name, entry, report) || !headerAgrees(entry, m, report)) break;
    if (placeLinkOrFolder(m, extractor)) continue;
    if (m.encrypted() && password == nullptr) {
      extractor.refuse(m.name, "encrypted; no password was given");
      continue;
    }
    // Checked before the Deflate64 branch, which reads raw bytes and has no decryption.
    if (m.method == 9 && m.encrypted()) {
      extractor.refuse(m.name, "encrypted Deflate64 is not supported");
      continue;
    }
    if (!decodable(m.method)) {
      extractor.refuse(m.name, "unsupported method " + std::string(m.method == 9 ? "Deflate64" : zipMethodName(m.method)));
      continue;
    }
    if (!extractor.beginFile(fileInfo(m, entry))) continue;
    if (m.method == 9) {
      // Leaves libarchive's copy of the data unread; its next header call skips over it.
      extractDeflate64(raw->fd(), m, extractor);
      continue;
    }
    copyZipData(a, m, extractor);
  }
  extractor.finish();
}

}  // namespace kavrel::arc
