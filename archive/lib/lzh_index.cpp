/*
 * Turns the raw bytes of an LZH archive into a list of members with their names, sizes, times and
 * data positions. The search for the first header runs first, then a loop parses one header, jumps
 * over that member's data and parses the next, until an end mark, the file's end or an error.
 * Fixed header fields are filled in first, and extended headers may then override them. Name parts
 * are gathered raw and decoded only once the whole header is read, because the code page can come
 * after the names.
 */
#include "archive/lib/lzh_index.h"

#include "archive/lib/archive_bytes.h"
#include "archive/lib/crc.h"
#include "archive/lib/dos_time.h"
#include "archive/lib/text_codec.h"

#include <cstdint>
#include <cstring>

namespace kavrel::arc {
namespace {

// Reads p[0] to p[4], so five bytes must be readable. The fourth character is left unchecked:
// "-lh9-" passes here although no method list names it.
bool looksLikeMethod(const uint8_t* p) {
  return p[0] == '-' && p[4] == '-' && ((p[1] == 'l' && (p[2] == 'h' || p[2] == 'z' || p[2] == 'k')) || (p[1] == 'p' && p[2] == 'm'));
}

// A Windows file time (100 ns steps since 1601) in nanoseconds since 1970;
// a time beyond what 64-bit nanoseconds hold (after 2262) takes the last
// one they do.
int64_t fileTimeNs(uint64_t fileTime) {
  // The subtraction and the factor 100 are done in 128 bits because the product can exceed 64. A
  // file time of 116444736010000000 leaves 10000000 steps, which is 1000000000 ns, one second
  // after 1970.
  const __int128 ns = (static_cast<__int128>(fileTime) - 116444736000000000LL) * 100;
  return ns > INT64_MAX ? INT64_MAX : static_cast<int64_t>(ns);
}

// The parts of one header that decide the name, gathered before decoding.
struct RawNames {
  std::string fileName, folderName;      // as stored
  std::string fileUtf16, folderUtf16;    // UTF-16LE when present
  bool hasFileUtf16 = false, hasFolderUtf16 = false;
  // Stays 0 unless a type 0x46 extension was read.
  uint32_t codePage = 0;
};

// One extended header: type, its data (without the size fields). A header
// CRC (type 0x00) is handed back through hasHeaderCrc / headerCrc.
void readExtension(uint8_t type, const uint8_t* data, size_t size, LzhMember& m, RawNames& names, bool& hasHeaderCrc,
                   uint16_t& headerCrc) {
  switch (type) {
    case 0x00:
      // Data too short for its type is skipped, here and in the cases below, so the field keeps
      // its earlier value.
      if (size >= 2) {
        hasHeaderCrc = true;
        headerCrc = le16(data);
      }
      break;
    case 0x01: names.fileName.assign(reinterpret_cast<const char*>(data), size); break;
    case 0x02: names.folderName.assign(reinterpret_cast<const char*>(data), size); break;
    case 0x40:
      if (size >= 1) m.dosAttributes = data[0];
      break;
    case 0x41:
      // The time used is the second of the 64-bit values, at byte 8. It replaces the base header's
      // time, and when several extensions carry a time the last one read wins.
      if (size >= 16) m.mtimeNs = fileTimeNs(le64(data + 8));
      break;
    case 0x42:
      // These 64-bit sizes replace the 32-bit ones parseHeader stored before it read the
      // extensions.
      if (size >= 16) {
        m.packedSize = le64(data);
        m.originalSize = le64(data + 8);
      }
      break;
    case 0x44:
      names.fileUtf16.assign(reinterpret_cast<const char*>(data), size);
      names.hasFileUtf16 = true;
      break;
    case 0x45:
      names.folderUtf16.assign(reinterpret_cast<const char*>(data), size);
      names.hasFolderUtf16 = true;
      break;
    case 0x46:
      if (size >= 4) names.codePage = le32(data);
      else if (size >= 2) names.codePage = le16(data);
      break;
    case 0x50:
      if (size >= 2) m.unixMode = le16(data);
      break;
    case 0x54:
      if (size >= 4) m.mtimeNs = static_cast<int64_t>(le32(data)) * 1000000000LL;
      break;
    default: break;
  }
}

// A charset found for the code page comes first, then UTF-8 for Unix archives whose bytes allow
// it, then CP932. A UTF-16 name bypasses that choice, separately for folder and file.
std::string decodeNames(const RawNames& names, char osId) {
  std::string charset = charsetOfCodePage(names.codePage);
  // LHa for UNIX keeps the locale's bytes: on a UTF-8 system they are valid
  // UTF-8, which CP932 text almost never is.
  if (charset.empty() && osId == 'U' && isValidUtf8(names.folderName) && isValidUtf8(names.fileName)) charset = "UTF-8";
  const char* cs = charset.empty() ? "CP932" : charset.c_str();
  std::string folder = names.hasFolderUtf16 ? decodeUtf16le(names.folderUtf16) : decodeName(names.folderName, cs);
  std::string file = names.hasFileUtf16 ? decodeUtf16le(names.fileUtf16) : decodeName(names.fileName, cs);
  // Folder "a" and file "b" give "a/b". An empty folder gets no separator, which would otherwise
  // make the name start with "/".
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder + file;
}

// Needs the method, OS id and mode in their final state, so it runs after the last extension.
void finishMember(LzhMember& m, const RawNames& names) {
  m.name = decodeNames(names, m.osId);
  m.isFolder = m.method == "-lhd-";
  // The mask keeps only the file type bits of the mode: 0120777 gives 0120000, a symbolic link.
  if ((m.unixMode & 0170000) == 0120000) {
    m.isSymlink = true;
    // A link is stored as "name|target"; "a|b" becomes "a".
    const size_t bar = m.name.find('|');
    if (bar != std::string::npos) m.name.resize(bar);
  }
  while (m.name.size() > 1 && (m.name.back() == '/' || m.name.back() == '\\') && m.isFolder) m.name.pop_back();
}

// Parses the header at offset; false with error set when it is damaged.
bool parseHeader(int fd, uint64_t offset, uint64_t fileSize, LzhMember& m, std::string& error) {
  uint8_t base[32];
  const uint64_t left = fileSize - offset;
  // offset must not exceed fileSize, or the subtraction above wraps. Both callers ensure this.
  if (left < 22 || !readAt(fd, offset, base, 22)) {
    error = "the archive is truncated inside a member header";
    return false;
  }
  if (!looksLikeMethod(base + 2)) {
    error = "damaged member header (no method)";
    return false;
  }
  m.headerOffset = offset;
  m.method.assign(reinterpret_cast<const char*>(base + 2), 5);
  m.level = base[20];
  m.packedSize = le32(base + 7);
  m.originalSize = le32(base + 11);
  RawNames names;
  if (m.level == 0 || m.level == 1) {
    // The first byte leaves out itself and the checksum byte: 32 there means a header of 34 bytes.
    const size_t headerSize = base[0] + 2u;
    if (headerSize > left) {
      error = "the archive is truncated inside a member header";
      return false;
    }
    std::vector<uint8_t> h(headerSize);
    // 24 bytes are the 22 before the name plus the CRC of a member with an empty name, so the
    // fixed fields read below exist.
    if (headerSize < 24 || !readAt(fd, offset, h.data(), headerSize)) {
      error = "damaged member header";
      return false;
    }
    // The sum is kept modulo 256 and skips the first two bytes: 200 + 100 is stored as 44.
    uint8_t sum = 0;
    for (size_t i = 2; i < headerSize; ++i) sum = static_cast<uint8_t>(sum + h[i]);
    if (sum != h[1]) {
      error = "damaged member header (checksum mismatch)";
      return false;
    }
    m.dosAttributes = h[19];
    m.mtimeNs = dosTimeNs(le32(h.data() + 15));
    const size_t nameLength = h[21];
    // The name is followed by a two-byte CRC, so a 10-byte name needs at least 34 bytes.
    if (22 + nameLength + 2 > headerSize) {
      error = "damaged member header (name too long)";
      return false;
    }
    names.fileName.assign(reinterpret_cast<const char*>(h.data() + 22), nameLength);
    m.crc = le16(h.data() + 22 + nameLength);
    size_t pos = 24 + nameLength;
    uint64_t dataOffset = offset + headerSize;
    if (m.level == 0) {
      // At level 0 the OS byte and the Unix fields after it are optional; without them the DOS
      // time and a zero mode stand.
      if (pos < headerSize) {
        m.osId = static_cast<char>(h[pos]);
        if (m.osId == 'U' && pos + 12 <= headerSize) {
          m.mtimeNs = static_cast<int64_t>(le32(h.data() + pos + 2)) * 1000000000LL;
          m.unixMode = le16(h.data() + pos + 6);
        }
      }
    } else {
      if (pos >= headerSize) {
        error = "damaged member header";
        return false;
      }
      m.osId = static_cast<char>(h[pos]);
      uint64_t extensionBytes = 0;
      // The last two bytes of the base header give the size of the first extension, and the last
      // two of each extension give the next; 0 ends the chain.
      size_t next = le16(h.data() + headerSize - 2);
      uint64_t at = offset + headerSize;
      int guard = 0;
      while (next != 0) {
        if (next < 3 || at + next > fileSize || ++guard > 1000) {
          error = "damaged or truncated extended header";
          return false;
        }
        std::vector<uint8_t> ext(next);
        if (!readAt(fd, at, ext.data(), next)) {
          error = "the archive is truncated inside an extended header";
          return false;
        }
        // Levels 0 and 1 have no header CRC; their checksum was checked.
        bool hasCrc = false;
        uint16_t crc = 0;
        // The size covers the type byte and the trailing size field: 8 means 5 bytes of data.
        readExtension(ext[0], ext.data() + 1, next - 3, m, names, hasCrc, crc);
        extensionBytes += next;
        at += next;
        next = le16(ext.data() + next - 2);
      }
      // At level 1 the packed size includes the extensions: 1000 with 30 bytes of them leaves 970
      // of data. Without this check the subtraction could wrap.
      if (extensionBytes > m.packedSize) {
        error = "damaged member header (sizes disagree)";
        return false;
      }
      m.packedSize -= extensionBytes;
      dataOffset = at;
    }
    // Level 0 and 1 names may use "\" (MS-DOS) or 0xFF as separator;
    // both are taken apart by the name check.
    m.dataOffset = dataOffset;
  } else if (m.level == 2 || m.level == 3) {
    const bool wide = m.level == 3;
    const size_t fixed = wide ? 32 : 26;
    if (left < fixed || !readAt(fd, offset, base, fixed)) {
      error = "the archive is truncated inside a member header";
      return false;
    }
    // Here the size covers the whole header, extensions included, unlike levels 0 and 1.
    const uint64_t headerSize = wide ? le32(base + 24) : le16(base);
    // The 1 MiB limit keeps a damaged size field from causing a huge allocation.
    if (headerSize < fixed || headerSize > left || headerSize > (1u << 20)) {
      error = headerSize > left ? "the archive is truncated inside a member header" : "damaged member header (size)";
      return false;
    }
    std::vector<uint8_t> h(headerSize);
    if (!readAt(fd, offset, h.data(), headerSize)) {
      error = "the archive is truncated inside a member header";
      return false;
    }
    m.mtimeNs = static_cast<int64_t>(le32(h.data() + 15)) * 1000000000LL;
    m.crc = le16(h.data() + 21);
    m.osId = static_cast<char>(h[23]);
    uint64_t next = wide ? le32(h.data() + 28) : le16(h.data() + 24);
    uint64_t pos = fixed;
    bool hasHeaderCrc = false;
    uint16_t headerCrc = 0;
    uint64_t headerCrcAt = 0;
    const size_t sizeField = wide ? 4 : 2;
    while (next != 0) {
      // The minimum size makes pos grow on each round, so the loop ends without a counter.
      if (next < 1 + sizeField || pos + next > headerSize) {
        error = "damaged member header (extended header runs past the header)";
        return false;
      }
      const uint8_t* ext = h.data() + pos;
      bool hasCrc = false;
      uint16_t crc = 0;
      readExtension(ext[0], ext + 1, next - 1 - sizeField, m, names, hasCrc, crc);
      if (hasCrc) {
        hasHeaderCrc = true;
        headerCrc = crc;
        // Skips the type byte, to remember where the stored CRC lies.
        headerCrcAt = pos + 1;
      }
      const uint8_t* nextField = ext + next - sizeField;
      pos += next;
      next = wide ? le32(nextField) : le16(nextField);
    }
    // The CRC was computed with its own two bytes as zero, so they are cleared before the
    // comparison. A header without one passes unchecked.
    if (hasHeaderCrc) {
      h[headerCrcAt] = 0;
      h[headerCrcAt + 1] = 0;
      if (crc16Arc(h.data(), h.size()) != headerCrc) {
        error = "damaged member header (header CRC mismatch)";
        return false;
      }
    }
    // Taken from the header size, not from pos, so bytes left after the last extension are skipped
    // too.
    m.dataOffset = offset + headerSize;
  } else {
    error = "unknown header level " + std::to_string(m.level);
    return false;
  }
  finishMember(m, names);
  if (m.dataOffset + m.packedSize > fileSize) {
    error = "the archive is truncated: the data of " + m.name + " runs past its end";
    return false;
  }
  if (m.isFolder && m.packedSize != 0) {
    error = "damaged member header (a folder with data)";
    return false;
  }
  return true;
}

// The offset of the first header: 0, or after a self-extracting prefix.
bool findFirstHeader(int fd, uint64_t fileSize, uint64_t& offset) {
  const size_t window = static_cast<size_t>(std::min<uint64_t>(fileSize, 1u << 20));
  std::vector<uint8_t> bytes(window);
  if (window < 22 || !readAt(fd, 0, bytes.data(), window)) return false;
  for (size_t p = 0; p + 22 <= window; ++p) {
    if (!looksLikeMethod(bytes.data() + p + 2)) continue;
    // A method pattern can occur by chance in the prefix, so a candidate counts only if its whole
    // header parses. The result is dropped, and readLzhIndex parses it again.
    LzhMember probe;
    std::string error;
    if (parseHeader(fd, p, fileSize, probe, error)) {
      offset = p;
      return true;
    }
    if (p == 0) {
      // A damaged first header is reported as damage, not searched past.
      offset = 0;
      return true;
    }
  }
  return false;
}

}  // namespace

// An exact list, narrower than looksLikeMethod: "-lh1-" is a valid header but gives false here.
bool libarchiveDecodes(const std::string& method) {
  return method == "-lh0-" || method == "-lh5-" || method == "-lh6-" || method == "-lh7-" || method == "-lhd-";
}

// On an error the members read before it stay in the index, so a caller must look at error as well
// as members.
LzhIndex readLzhIndex(int fd, uint64_t fileSize, uint64_t maxEntries) {
  LzhIndex index;
  uint64_t offset = 0;
  if (!findFirstHeader(fd, fileSize, offset)) {
    index.notAnArchive = true;
    index.error = fileSize == 0 ? "the file is empty" : "no LZH member header was found";
    return index;
  }
  while (true) {
    if (offset >= fileSize) break;  // end without the closing zero byte: accepted
    uint8_t first = 0;
    if (!readAt(fd, offset, &first, 1)) {
      index.error = "read error";
      break;
    }
    if (first == 0) break;  // the end mark
    // Tested after the end mark, so an archive with exactly maxEntries members is no error.
    if (index.members.size() >= maxEntries) {
      index.error = "the archive has more than " + std::to_string(maxEntries) + " members";
      break;
    }
    LzhMember m;
    std::string error;
    if (!parseHeader(fd, offset, fileSize, m, error)) {
      index.error = error + " (at byte " + std::to_string(offset) + ")";
      break;
    }
    // The next header follows the data directly: data at 60 with 940 packed bytes puts it at 1000.
    offset = m.dataOffset + m.packedSize;
    index.members.push_back(std::move(m));
  }
  return index;
}

}  // namespace kavrel::arc
