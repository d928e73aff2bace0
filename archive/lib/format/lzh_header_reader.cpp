// lzh_header_reader.cpp: reading and checking one LZH member header (the
// layout is drawn in lzh_header.h).
#include "lzh_header.h"

#include "archive_time.h"
#include "byte_order.h"
#include "crc.h"
#include "name_codec.h"

#include <vector>

namespace kavrel::arc {
namespace {

// The parts of one header that decide the name, gathered before decoding.
struct RawNames {
  // Names stay raw until every extended header has been read, because the code page that decides
  // their charset may come after them.
  std::string fileName, folderName;    // as stored
  std::string fileUtf16, folderUtf16;  // UTF-16LE when present
  // Presence is flagged apart from the text, so a UTF-16 header with no data still takes the place
  // of the byte name.
  bool hasFileUtf16 = false, hasFolderUtf16 = false;
  uint32_t codePage = 0;
};

// What the extended headers of one header said.
struct Extensions {
  RawNames names;
  bool hasHeaderCrc = false;
  uint16_t headerCrc = 0;
  // Counted from the header's first byte, which is also index 0 of the buffer headerCrcMatches is
  // given. Means nothing unless hasHeaderCrc is set.
  size_t headerCrcAt = 0;  // offset of the CRC field in the header bytes
  bool hasSizes64 = false;
  uint64_t packed64 = 0, original64 = 0;
  bool hasWindowsTime = false;
  // Held here rather than put in the member at once, so that finishMember can let it win over a
  // Unix time header in whichever order the two appear.
  int64_t windowsTimeNs = 0;
  bool hasAttributes = false;
};

// One extended header: its type and data (without the size fields); at is
// the offset of the data in the header bytes, for the header CRC.
void readExtension(uint8_t type, const uint8_t* data, size_t size, size_t at, LzhMember& m, Extensions& x) {
  // Each fixed-size field is read only after its length is checked. One that is too short is
  // ignored, as an unknown type is, and the header's other stamps and sizes stand.
  switch (type) {
    case kLzhExtHeaderCrc:
      // The first header CRC counts. A second one is not zeroed for the check but summed like
      // other bytes.
      if (size >= 2 && !x.hasHeaderCrc) {
        x.hasHeaderCrc = true;
        x.headerCrc = le16(data);
        x.headerCrcAt = at;
      }
      break;
    // At levels 0 and 1 fileName already holds the base header's name; at level 1 this replaces
    // it.
    case kLzhExtFileName: x.names.fileName.assign(reinterpret_cast<const char*>(data), size); break;
    case kLzhExtFolderName: x.names.folderName.assign(reinterpret_cast<const char*>(data), size); break;
    case kLzhExtAttributes:
      if (size >= 1) {
        m.dosAttributes = data[0];
        x.hasAttributes = true;
      }
      break;
    case kLzhExtWindowsTimes:
      // Sixteen bytes reach the end of the modified time, at 8..15, the one used here; the
      // accessed time after it may be absent.
      if (size >= 16) {
        if (const std::optional<int64_t> ns = windowsTimeNs(le64(data + 8))) {
          x.hasWindowsTime = true;
          x.windowsTimeNs = *ns;
        }
      }
      break;
    case kLzhExtSizes64:
      if (size >= 16) {
        x.hasSizes64 = true;
        x.packed64 = le64(data);
        x.original64 = le64(data + 8);
      }
      break;
    case kLzhExtUtf16FileName:
      x.names.fileUtf16.assign(reinterpret_cast<const char*>(data), size);
      x.names.hasFileUtf16 = true;
      break;
    case kLzhExtUtf16FolderName:
      x.names.folderUtf16.assign(reinterpret_cast<const char*>(data), size);
      x.names.hasFolderUtf16 = true;
      break;
    case kLzhExtCodePage:
      if (size >= 4) x.names.codePage = le32(data);
      else if (size >= 2) x.names.codePage = le16(data);
      break;
    case kLzhExtUnixMode:
      // The file type bits are kept along with the permissions, since finishMember recognises a
      // link by them.
      if (size >= 2) m.unixMode = le16(data);
      break;
    case kLzhExtUnixTime:
      // The largest 32-bit count, 4294967295 seconds, gives about 4.29e18 ns, below the int64
      // limit of about 9.22e18.
      if (size >= 4) m.mtimeNs = static_cast<int64_t>(le32(data)) * 1000000000LL;
      break;
    default: break;
  }
}

// The charset is settled in order: a code page that maps to one, UTF-8 for OS id 'U' when both
// names are valid, then CP932. UTF-16 names bypass it, each on its own, so a UTF-16 file name can
// join a byte folder name.
std::string decodeNames(const RawNames& names, char osId) {
  std::string charset = charsetOfCodePage(names.codePage);
  // LHa for UNIX keeps the locale's bytes: on a UTF-8 system they are valid
  // UTF-8, which CP932 text almost never is.
  if (charset.empty() && osId == 'U' && isValidUtf8(names.folderName) && isValidUtf8(names.fileName)) charset = "UTF-8";
  const char* cs = charset.empty() ? "CP932" : charset.c_str();
  std::string folder = names.hasFolderUtf16 ? decodeUtf16le(names.folderUtf16) : decodeName(names.folderName, cs);
  std::string file = names.hasFileUtf16 ? decodeUtf16le(names.fileUtf16) : decodeName(names.fileName, cs);
  // "docs" and "a.txt" give "docs/a.txt". An empty folder gets no separator, which would turn
  // "a.txt" into "/a.txt".
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder + file;
}

void finishMember(LzhMember& m, const Extensions& x) {
  // These are final sizes: the packed one covers the data alone, even at level 1, where the 32-bit
  // field also counts extended headers.
  if (x.hasSizes64) {
    m.packedSize = x.packed64;
    m.originalSize = x.original64;
  }
  if (x.hasWindowsTime) m.mtimeNs = x.windowsTimeNs;
  m.name = decodeNames(x.names, m.osId);
  m.isFolder = m.method == "-lhd-";
  // Levels 2 and 3 keep no attributes in the base header: without an
  // attribute header a member has the usual ones for what it is.
  if (m.level >= 2 && !x.hasAttributes) m.dosAttributes = usualAttributes(m.isFolder);
  // The mask keeps the file type: 0120777 gives 0120000, a symbolic link. Such a name is stored as
  // "link|target", and the part from the first bar on is cut off.
  if ((m.unixMode & 0170000) == 0120000) {
    m.isSymlink = true;
    const size_t bar = m.name.find('|');
    if (bar != std::string::npos) m.name.resize(bar);
  }
  while (m.name.size() > 1 && (m.name.back() == '/' || m.name.back() == '\\') && m.isFolder) m.name.pop_back();
}

const char* kTruncated = "the archive is truncated inside a member header";

// Walks the extended headers inside the header bytes h from pos (level 2:
// 2-byte sizes, level 3: 4-byte sizes); false with error set.
bool readInnerExtensions(const std::vector<uint8_t>& h, uint64_t pos, uint64_t next, size_t sizeField, LzhMember& m,
                         Extensions& x, std::string& error) {
  while (next != 0) {
    // A header needs its type byte and the next size field, so at least 3 bytes at level 2 and 5
    // at level 3. This keeps the data size below from wrapping and, as pos then grows each round,
    // ends the loop.
    if (next < 1 + sizeField || pos + next > h.size()) {
      error = "damaged member header (extended header runs past the header)";
      return false;
    }
    const uint8_t* ext = h.data() + pos;
    // With level 2, pos 26 and next 5, the type is at 26, the data at 27..28 and the next size at
    // 29..30; the walk goes on at 31.
    readExtension(ext[0], ext + 1, static_cast<size_t>(next - 1 - sizeField), static_cast<size_t>(pos + 1), m, x);
    const uint8_t* nextField = ext + next - sizeField;
    pos += next;
    next = sizeField == 4 ? le32(nextField) : le16(nextField);
  }
  return true;
}

// Call only when hasHeaderCrc is set; otherwise the offset is still 0 and the first two header
// bytes would be cleared. Taking h by value leaves a caller's buffer unchanged unless it is moved
// in.
bool headerCrcMatches(std::vector<uint8_t> h, const Extensions& x) {
  h[x.headerCrcAt] = 0;
  h[x.headerCrcAt + 1] = 0;
  return crc16Arc(h.data(), h.size()) == x.headerCrc;
}

// Levels 0 and 1: base header with its checksum; level 1 also the extended
// headers that follow it (counted in the packed size).
bool readLevel0or1(int fd, uint64_t offset, uint64_t fileSize, LzhMember& m, Extensions& x, std::string& error) {
  const uint64_t left = fileSize - offset;
  uint8_t first = 0;
  if (!readAt(fd, offset, &first, 1)) {
    error = kTruncated;
    return false;
  }
  const size_t headerSize = first + 2u;
  if (headerSize > left) {
    error = kTruncated;
    return false;
  }
  std::vector<uint8_t> h(headerSize);
  // 24 bytes hold the fixed fields and the data CRC with an empty name, so the fields can be read
  // before the name length is checked.
  if (headerSize < kLzhNameOffset + 2 || !readAt(fd, offset, h.data(), headerSize)) {
    error = "damaged member header";
    return false;
  }
  uint8_t sum = 0;
  for (size_t i = 2; i < headerSize; ++i) sum = static_cast<uint8_t>(sum + h[i]);
  if (sum != h[1]) {
    error = "damaged member header (checksum mismatch)";
    return false;
  }
  m.dosAttributes = h[kLzhAttributeOffset];
  m.mtimeNs = dosTimeNs(le32(h.data() + kLzhTimeOffset));
  const size_t nameLength = h[kLzhNameLengthOffset];
  if (kLzhNameOffset + nameLength + 2 > headerSize) {
    error = "damaged member header (name too long)";
    return false;
  }
  x.names.fileName.assign(reinterpret_cast<const char*>(h.data() + kLzhNameOffset), nameLength);
  m.crc = le16(h.data() + kLzhNameOffset + nameLength);
  const size_t pos = kLzhNameOffset + nameLength + 2;
  m.dataOffset = offset + headerSize;
  if (m.level == 0) {
    if (pos < headerSize) {
      m.osId = static_cast<char>(h[pos]);
      // The Unix block is taken whole, 12 bytes from the OS id, or not at all. Its time then
      // replaces the MS-DOS stamp.
      if (m.osId == 'U' && pos + 12 <= headerSize) {
        m.mtimeNs = static_cast<int64_t>(le32(h.data() + pos + 2)) * 1000000000LL;
        m.unixMode = le16(h.data() + pos + 6);
      }
    }
    return true;
  }
  if (pos + 3 > headerSize) {
    error = "damaged member header";
    return false;
  }
  m.osId = static_cast<char>(h[pos]);
  // The extended headers follow the base header; a header CRC among them
  // covers the base header and all of them.
  std::vector<uint8_t> whole = h;
  // Taken from the end of the base header, not from just after the OS id, so extra bytes between
  // the two do no harm.
  uint64_t next = le16(h.data() + headerSize - 2);
  uint64_t at = offset + headerSize;
  int count = 0;
  while (next != 0) {
    // The size is compared with what is left of the file before the buffer grows. The count and
    // the total size are capped too, so a long chain cannot use up memory.
    if (next < 3 || next > fileSize - at || ++count > 4096 || whole.size() + next > kLzhMaxHeaderSize) {
      error = "damaged or truncated extended header";
      return false;
    }
    const size_t start = whole.size();
    whole.resize(start + next);
    if (!readAt(fd, at, whole.data() + start, next)) {
      error = "the archive is truncated inside an extended header";
      return false;
    }
    readExtension(whole[start], whole.data() + start + 1, next - 3, start + 1, m, x);
    at += next;
    next = le16(whole.data() + whole.size() - 2);
  }
  // Must be taken before whole is moved into the CRC check below.
  const uint64_t extensionBytes = whole.size() - headerSize;
  if (x.hasHeaderCrc && !headerCrcMatches(std::move(whole), x)) {
    error = "damaged member header (header CRC mismatch)";
    return false;
  }
  // A packed size of 1050 with 50 bytes of extended headers leaves 1000 bytes of data. The test
  // before the subtraction stops the unsigned value from wrapping.
  if (!x.hasSizes64) {
    if (extensionBytes > m.packedSize) {
      error = "damaged member header (sizes disagree)";
      return false;
    }
    m.packedSize -= extensionBytes;
  }
  m.dataOffset = at;
  return true;
}

bool readLevel2or3(int fd, uint64_t offset, uint64_t fileSize, LzhMember& m, Extensions& x, std::string& error) {
  const uint64_t left = fileSize - offset;
  const bool wide = m.level == 3;
  const size_t fixed = wide ? kLzhLevel3FixedSize : kLzhLevel2FixedSize;
  uint8_t base[kLzhLevel3FixedSize];
  if (left < fixed || !readAt(fd, offset, base, fixed)) {
    error = kTruncated;
    return false;
  }
  const uint64_t headerSize = wide ? le32(base + kLzhLevel3HeaderSizeOffset) : le16(base);
  // Checked before the buffer is allocated, so a damaged size field cannot ask for more than 1
  // MiB.
  if (headerSize < fixed || headerSize > left || headerSize > kLzhMaxHeaderSize) {
    error = headerSize > left ? kTruncated : "damaged member header (size)";
    return false;
  }
  std::vector<uint8_t> h(headerSize);
  if (!readAt(fd, offset, h.data(), headerSize)) {
    error = kTruncated;
    return false;
  }
  m.mtimeNs = static_cast<int64_t>(le32(h.data() + kLzhTimeOffset)) * 1000000000LL;
  m.crc = le16(h.data() + kLzhDataCrcOffset);
  m.osId = static_cast<char>(h[kLzhOsIdOffset]);
  const uint64_t next = wide ? le32(h.data() + kLzhLevel3FirstExtensionOffset) : le16(h.data() + kLzhLevel2FirstExtensionOffset);
  // The fields are parsed before they are proved, because the CRC is itself in an extended header.
  // After a failure the member may be half filled and must not be used.
  if (!readInnerExtensions(h, fixed, next, wide ? 4 : 2, m, x, error)) return false;
  // Levels 2 and 3 always carry a header CRC: without one, nothing would
  // tell a damaged header from a sound one.
  if (!x.hasHeaderCrc) {
    error = "damaged member header (no header CRC)";
    return false;
  }
  if (!headerCrcMatches(std::move(h), x)) {
    error = "damaged member header (header CRC mismatch)";
    return false;
  }
  m.dataOffset = offset + headerSize;
  return true;
}

}  // namespace

bool looksLikeLzhHeader(const uint8_t* p) {
  // Reads bytes 2 to 6 of the header. The fourth character is left open, so "-lh0-" and "-lh5-"
  // both pass.
  const uint8_t* id = p + kLzhMethodOffset;
  return id[0] == '-' && id[4] == '-' &&
         ((id[1] == 'l' && (id[2] == 'h' || id[2] == 'z' || id[2] == 'k')) || (id[1] == 'p' && id[2] == 'm'));
}

bool readLzhHeader(int fd, uint64_t offset, uint64_t fileSize, LzhMember& m, std::string& error) {
  uint8_t common[kLzhCommonSize];
  // The offset is compared first so that the subtraction cannot wrap; the level readers repeat
  // that subtraction and rely on this test.
  if (offset > fileSize || fileSize - offset < kLzhCommonSize || !readAt(fd, offset, common, kLzhCommonSize)) {
    error = kTruncated;
    return false;
  }
  if (!looksLikeLzhHeader(common)) {
    error = "damaged member header (no method)";
    return false;
  }
  // Clears whatever an earlier call left, so a reused member carries no old mode, name or link
  // flag.
  m = LzhMember{};
  m.headerOffset = offset;
  m.method.assign(reinterpret_cast<const char*>(common + kLzhMethodOffset), 5);
  m.level = common[kLzhLevelOffset];
  m.packedSize = le32(common + kLzhPackedSizeOffset);
  m.originalSize = le32(common + kLzhOriginalSizeOffset);
  Extensions x;
  bool ok = false;
  if (m.level == 0 || m.level == 1) {
    ok = readLevel0or1(fd, offset, fileSize, m, x, error);
  } else if (m.level == 2 || m.level == 3) {
    ok = readLevel2or3(fd, offset, fileSize, m, x, error);
  } else {
    error = "unknown header level " + std::to_string(m.level);
  }
  if (!ok) return false;
  // Has to run before the checks below, which need the final packed size, the name and the folder
  // flag.
  finishMember(m, x);
  // Written as a subtraction because a 64-bit packed size added to dataOffset could wrap. The
  // level readers leave dataOffset within the file, and passing this test keeps endOffset() there
  // too.
  if (m.packedSize > fileSize - m.dataOffset) {
    error = "the archive is truncated: the data of " + m.name + " runs past its end";
    return false;
  }
  if (m.isFolder && m.packedSize != 0) {
    error = "damaged member header (a folder with data)";
    return false;
  }
  return true;
}

}  // namespace kavrel::arc
