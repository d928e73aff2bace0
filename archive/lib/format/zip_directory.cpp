/*
 * Builds the index of a ZIP archive by working backwards from its end: the end record in the
 * file's tail leads to the central directory, whose entries become members, and each member's
 * local header then tells where its data starts. The members' byte ranges are sorted at the end to
 * find any that overlap. A failure at any stage returns at once with error set, and members may be
 * partly filled by then, so error has to be looked at first.
 */
#include "zip_directory.h"

#include "byte_order.h"
#include "crc.h"
#include "archive_time.h"
#include "name_codec.h"

#include <algorithm>

namespace kavrel::arc {

// A method without a name here keeps its number, so 97 gives "m97".
std::string zipMethodName(uint16_t method) {
  switch (method) {
    case 0: return "Stored";
    case 8: return "Deflate";
    case 9: return "Deflat64";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 93: return "Zstd";
    case 95: return "XZ";
    case 98: return "PPMd";
    case 99: return "AES";
    default: return "m" + std::to_string(method);
  }
}

ZipIndex readZipIndex(int fd, uint64_t fileSize, uint64_t maxEntries) {
  ZipIndex index;
  // The end record takes 22 bytes without its comment. Returning here also keeps the scan's
  // starting position below from being negative.
  if (fileSize < 22) {
    index.notAnArchive = true;
    index.error = fileSize == 0 ? "the file is empty" : "the file is too short to be a ZIP archive";
    return index;
  }
  // The archive comment's length is a 16-bit field, so the end record starts within the last 22 +
  // 65535 bytes.
  const uint64_t tailSize = std::min<uint64_t>(fileSize, 22 + 65535);
  std::vector<uint8_t> tail(tailSize);
  if (!readAt(fd, fileSize - tailSize, tail.data(), tailSize)) {
    index.error = "read error";
    return index;
  }
  int64_t eocd = -1;
  // Going backwards finds the record nearest the end of the file. The signature can also occur by
  // chance in other data, so the comment length must fit in the tail as well. Bytes after the
  // comment are accepted.
  for (int64_t p = static_cast<int64_t>(tailSize) - 22; p >= 0; --p) {
    if (le32(tail.data() + p) == 0x06054b50 && p + 22 + le16(tail.data() + p + 20) <= static_cast<int64_t>(tailSize)) {
      eocd = p;
      break;
    }
  }
  if (eocd < 0) {
    index.notAnArchive = true;
    index.error = "no end of central directory was found (not a ZIP archive, or truncated)";
    return index;
  }
  const uint8_t* e = tail.data() + eocd;
  const uint64_t eocdOffset = fileSize - tailSize + static_cast<uint64_t>(eocd);
  uint64_t count = le16(e + 10);
  uint64_t cdSize = le32(e + 12);
  uint64_t cdOffset = le32(e + 16);
  uint64_t cdEnd = eocdOffset;
  // Both disk numbers must be 0, and the entry count of this disk must equal the total.
  if (le16(e + 4) != 0 || le16(e + 6) != 0 || le16(e + 8) != le16(e + 10)) {
    index.error = "multi-volume ZIP archives are not supported";
    return index;
  }
  // An all-ones value means that the field was too small and the real one is in the zip64 record.
  // The 20-byte locator just before the end record gives that record's offset.
  if (count == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) {
    uint8_t locator[20];
    if (eocdOffset < 20 || !readAt(fd, eocdOffset - 20, locator, 20) || le32(locator) != 0x07064b50) {
      index.error = "damaged zip64 end of central directory";
      return index;
    }
    const uint64_t z64 = le64(locator + 8);
    uint8_t record[56];
    if (z64 + 56 > fileSize || !readAt(fd, z64, record, 56) || le32(record) != 0x06064b50) {
      index.error = "damaged zip64 end of central directory";
      return index;
    }
    count = le64(record + 32);
    cdSize = le64(record + 40);
    cdOffset = le64(record + 48);
    // With zip64 the directory is followed by the zip64 record, not by the end record; the bias
    // below is measured from this point.
    cdEnd = z64;
  }
  if (count > maxEntries) {
    index.error = "the archive has " + std::to_string(count) + " members, more than the limit of " + std::to_string(maxEntries);
    return index;
  }
  // Comparing by subtraction avoids overflow in cdOffset + cdSize, and the first test keeps cdEnd
  // - cdSize from wrapping. Past this check the bias cannot wrap either.
  if (cdSize > cdEnd || cdOffset > cdEnd - cdSize) {
    index.error = "damaged central directory (it lies outside the file)";
    return index;
  }
  // Bytes prepended to the archive (a self-extractor) shift every offset.
  const uint64_t bias = cdEnd - cdSize - cdOffset;
  // A directory of 200 bytes that ends at 1500 but claims offset 1000 gives a bias of 300 and a
  // start of 1300.
  const uint64_t cdStart = cdOffset + bias;
  std::vector<uint8_t> cd(cdSize);
  if (!readAt(fd, cdStart, cd.data(), cdSize)) {
    index.error = "the central directory cannot be read";
    return index;
  }
  size_t pos = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // 46 bytes is the fixed part of an entry, before its name, extra fields and comment.
    if (pos + 46 > cd.size() || le32(cd.data() + pos) != 0x02014b50) {
      index.error = "damaged central directory (entry " + std::to_string(i + 1) + ")";
      return index;
    }
    const uint8_t* c = cd.data() + pos;
    ZipMember m;
    const uint16_t madeBy = le16(c + 4);
    m.flags = le16(c + 8);
    m.method = le16(c + 10);
    m.mtimeNs = dosTimeNs(le32(c + 12));
    m.crc = le32(c + 16);
    m.packedSize = le32(c + 20);
    m.originalSize = le32(c + 24);
    const size_t nameLength = le16(c + 28), extraLength = le16(c + 30), commentLength = le16(c + 32);
    const uint32_t external = le32(c + 38);
    m.localOffset = le32(c + 42);
    if (pos + 46 + nameLength + extraLength + commentLength > cd.size()) {
      index.error = "damaged central directory (entry " + std::to_string(i + 1) + " runs past it)";
      return index;
    }
    const std::string rawName(reinterpret_cast<const char*>(c + 46), nameLength);
    std::string unicodePath;
    const uint8_t* x = c + 46 + nameLength;
    // Each extra field is an id, a size and that many bytes. One that would run past the area ends
    // the walk without failing the archive, and what earlier fields gave is kept.
    for (size_t k = 0; k + 4 <= extraLength;) {
      const uint16_t id = le16(x + k), size = le16(x + k + 2);
      const uint8_t* d = x + k + 4;
      if (k + 4 + size > extraLength) break;
      if (id == 0x0001) {
        // The zip64 field holds only the values whose 32-bit form is all ones, in this order. If
        // packedSize alone is all ones, its eight bytes are the first ones, so at moves only past
        // values that were taken.
        size_t at = 0;
        if (m.originalSize == 0xFFFFFFFF && at + 8 <= size) m.originalSize = le64(d + at), at += 8;
        if (m.packedSize == 0xFFFFFFFF && at + 8 <= size) m.packedSize = le64(d + at), at += 8;
        if (m.localOffset == 0xFFFFFFFF && at + 8 <= size) m.localOffset = le64(d + at), at += 8;
      } else if (id == 0x7075 && size >= 5 && d[0] == 1) {
        // The field carries the CRC of the raw name it was made for; a mismatch means the name was
        // changed since, and the field is ignored.
        if (le32(d + 1) == crc32Zip(reinterpret_cast<const uint8_t*>(rawName.data()), rawName.size()))
          unicodePath.assign(reinterpret_cast<const char*>(d + 5), size - 5);
      } else if (id == 0x5455 && size >= 5 && (d[0] & 1)) {
        // Signed Unix seconds, so times before 1970 work; they replace the DOS time, which counts
        // in steps of two seconds.
        m.mtimeNs = static_cast<int64_t>(static_cast<int32_t>(le32(d + 1))) * 1000000000LL;
      }
      k += 4 + size;
    }
    if (m.flags & 0x0800)
      m.name = decodeName(rawName, "UTF-8");
    else if (!unicodePath.empty() && isValidUtf8(unicodePath))
      m.name = decodeName(unicodePath, "UTF-8");
    else if ((madeBy >> 8) == 3 && isValidUtf8(rawName))
      // Info-ZIP on Unix stores the locale's UTF-8 bytes without the flag;
      // CP932 text is almost never valid UTF-8.
      m.name = rawName;
    else
      m.name = decodeCp932(rawName);
    m.dosAttributes = static_cast<uint8_t>(external & 0xFF);
    // For members made on other systems unixMode stays 0, and so they are not taken for links.
    if ((madeBy >> 8) == 3) m.unixMode = external >> 16;
    m.isSymlink = (m.unixMode & 0170000) == 0120000;
    m.isFolder = !m.isSymlink && (rawName.empty() ? false : (rawName.back() == '/' || rawName.back() == '\\')) ;
    // The DOS directory bit counts only without content, so that a member with data is not lost as
    // a folder.
    if (!m.isFolder && (m.dosAttributes & 0x10) && m.originalSize == 0) m.isFolder = true;
    if (m.isFolder)
      while (m.name.size() > 1 && (m.name.back() == '/' || m.name.back() == '\\')) m.name.pop_back();
    // Added only now, because the zip64 test above has to see the offset as stored.
    m.localOffset += bias;
    index.members.push_back(std::move(m));
    pos += 46 + nameLength + extraLength + commentLength;
  }
  // Layout: every member's local header and data inside [0, cdStart), no
  // two sharing bytes.
  struct Span {
    // end is the first byte after the data; member keeps the index position, which sorting the
    // spans would otherwise lose.
    uint64_t start, end;
    size_t member;
  };
  std::vector<Span> spans;
  spans.reserve(index.members.size());
  for (size_t i = 0; i < index.members.size(); ++i) {
    ZipMember& m = index.members[i];
    uint8_t local[30];
    if (m.localOffset + 30 > cdStart || !readAt(fd, m.localOffset, local, 30) || le32(local) != 0x04034b50) {
      index.error = "damaged archive: the data of " + m.name + " is missing or lies outside the file";
      return index;
    }
    // The local header has its own name and extra lengths, which may differ from the directory's,
    // so it has to be read. Offset 1000 with lengths 8 and 28 puts the data at 1066.
    const uint64_t dataStart = m.localOffset + 30 + le16(local + 26) + le16(local + 28);
    if (dataStart > cdStart || m.packedSize > cdStart - dataStart) {
      index.error = "the archive is truncated or damaged: the data of " + m.name + " runs past its end";
      return index;
    }
    m.dataOffset = dataStart;
    spans.push_back({m.localOffset, dataStart + m.packedSize, i});
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  // In order of start, any overlap shows up between two neighbours. A span ending at 100 may be
  // followed by one starting at 100, but not at 99.
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].start < spans[i - 1].end) {
      index.overlapping = true;
      index.error = "members " + index.members[spans[i - 1].member].name + " and " + index.members[spans[i].member].name +
                    " share their data (overlapping members, a ZIP bomb)";
      return index;
    }
  }
  return index;
}

}  // namespace kavrel::arc
