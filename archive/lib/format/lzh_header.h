// lzh_header.h: LZH member headers, levels 0 to 3, read and written in
// this one place.
//
// Every header starts with the same 22 bytes; the level byte (offset 20)
// says how the rest is laid out. Offsets are from the header's first byte;
// all fields are little-endian.
//
//  level 0 and 1                       level 2                   level 3
//  +0  1  header size - 2 (H)          +0  2  total header size  +0  2  word size (4)
//  +1  1  checksum of bytes 2..H+1     (no checksum)
//  +2  5  method "-lh5-"               +2  5  method             +2  5  method
//  +7  4  packed size (level 1: plus   +7  4  packed size        +7  4  packed size
//         the extended headers)
//  +11 4  original size                +11 4  original size      +11 4  original size
//  +15 4  MS-DOS time stamp            +15 4  Unix time (UTC)    +15 4  Unix time
//  +19 1  MS-DOS attributes            +19 1  0x20 (reserved)    +19 1  0x20
//  +20 1  level                        +20 1  level (2)          +20 1  level (3)
//  +21 1  name length N                +21 2  CRC-16 of the data +21 2  data CRC
//  +22 N  name (0xFF or "\" between    +23 1  OS id              +23 1  OS id
//         folders)                     +24 2  size of the first  +24 4  total header size
//  +22+N 2  CRC-16 of the data                extended header    +28 4  size of the first
//  level 0: [+24+N 1 OS id, and for OS                                  extended header
//  "U" +2 4 Unix time, +6 2 mode, ...]  extended headers follow       (the same, with 4-byte
//  level 1: +24+N 1 OS id, then the     inside the total size         size fields)
//  2-byte size of the first extended
//  header as the header's last field;
//  the extended headers follow the
//  base header, before the data.
//
// An extended header is [size S][type][S - 1 - size-field bytes of data],
// where the size field is 2 bytes (4 at level 3) and the last bytes of each
// extended header are the size of the next one (0 ends the list):
//   0x00 header CRC (2): CRC-16 over the whole header with this field zero
//   0x01 file name      0x02 folder name (0xFF after each folder)
//   0x40 MS-DOS attributes (2)   0x41 Windows times: creation, modified,
//   accessed (3 x 8)             0x42 64-bit packed and original size (2 x 8)
//   0x44 UTF-16LE file name      0x45 UTF-16LE folder name (0xFFFF between)
//   0x46 code page (4)           0x50 Unix mode (2)   0x54 Unix time (4)
// The whole header is checked before any field is used: the checksum at
// levels 0 and 1 (and a header CRC where a level-1 header has one), the
// header CRC at levels 2 and 3, where it is required.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavrel::arc {

// Offsets of the fields every level shares.
inline constexpr size_t kLzhMethodOffset = 2;
inline constexpr size_t kLzhPackedSizeOffset = 7;
inline constexpr size_t kLzhOriginalSizeOffset = 11;
inline constexpr size_t kLzhTimeOffset = 15;
inline constexpr size_t kLzhAttributeOffset = 19;  // levels 0, 1
inline constexpr size_t kLzhLevelOffset = 20;
inline constexpr size_t kLzhCommonSize = 22;
// Levels 0 and 1.
inline constexpr size_t kLzhNameLengthOffset = 21;
inline constexpr size_t kLzhNameOffset = 22;
// Levels 2 and 3.
inline constexpr size_t kLzhDataCrcOffset = 21;
inline constexpr size_t kLzhOsIdOffset = 23;
inline constexpr size_t kLzhLevel2FirstExtensionOffset = 24;
inline constexpr size_t kLzhLevel2FixedSize = 26;
inline constexpr size_t kLzhLevel3HeaderSizeOffset = 24;
inline constexpr size_t kLzhLevel3FirstExtensionOffset = 28;
inline constexpr size_t kLzhLevel3FixedSize = 32;
// The largest header we accept (level 2 can say 64 KiB; level 3 more).
inline constexpr uint64_t kLzhMaxHeaderSize = uint64_t{1} << 20;

// Extended header types.
enum LzhExtension : uint8_t {
  kLzhExtHeaderCrc = 0x00,
  kLzhExtFileName = 0x01,
  kLzhExtFolderName = 0x02,
  kLzhExtAttributes = 0x40,
  kLzhExtWindowsTimes = 0x41,
  kLzhExtSizes64 = 0x42,
  kLzhExtUtf16FileName = 0x44,
  kLzhExtUtf16FolderName = 0x45,
  kLzhExtCodePage = 0x46,
  kLzhExtUnixMode = 0x50,
  kLzhExtUnixTime = 0x54,
};

// MS-DOS attribute bits.
inline constexpr uint8_t kAttributeReadOnly = 0x01;
inline constexpr uint8_t kAttributeHidden = 0x02;
inline constexpr uint8_t kAttributeDirectory = 0x10;
inline constexpr uint8_t kAttributeArchive = 0x20;

// The attributes a level-2 or level-3 header without an attribute header
// stands for (byte 19 is reserved there).
constexpr uint8_t usualAttributes(bool isFolder) { return isFolder ? kAttributeDirectory : kAttributeArchive; }

// One member as its header describes it.
struct LzhMember {
  uint64_t headerOffset = 0;
  uint64_t dataOffset = 0;
  uint64_t packedSize = 0;  // of the data alone
  uint64_t originalSize = 0;
  std::string method;  // "-lh5-", "-lhd-", ...
  int level = 0;
  uint16_t crc = 0;
  uint8_t dosAttributes = 0x20;
  int64_t mtimeNs = 0;
  char osId = 0;
  uint32_t unixMode = 0;  // from the Unix extension, 0 when absent
  std::string name;       // UTF-8, "/" separated (after 0xFF and "\" as the archive used them)
  bool isFolder = false;
  bool isSymlink = false;
  // The member's whole extent in the archive: header and data.
  uint64_t endOffset() const { return dataOffset + packedSize; }
};

// True when p (at least 7 bytes) holds a method id at kLzhMethodOffset.
bool looksLikeLzhHeader(const uint8_t* p);

// Reads and checks the header at offset of the archive behind fd (pread,
// the file offset is not moved). false with error set when the header is
// damaged, truncated, or its data would run past fileSize.
bool readLzhHeader(int fd, uint64_t offset, uint64_t fileSize, LzhMember& member, std::string& error);

// What we write: level-2 headers (see buildLzhHeader).
struct LzhHeaderFields {
  std::string archiveName;  // UTF-8, "/" separated, no trailing "/"
  bool isFolder = false;
  char method[6] = "-lh0-";
  uint64_t packedSize = 0;
  uint64_t originalSize = 0;
  uint32_t modificationTime = 0;  // seconds since 1970, UTC
  uint16_t dataCrc = 0;
  uint8_t attributes = kAttributeArchive;
};

// The whole level-2 header: reserved byte 0x20, header CRC, code page 932,
// a file's CP932 name with its folders ("/" between them) in the file-name
// header, a folder entry's in the folder header (UTF-16LE names besides when
// CP932 cannot hold them, and then the folders apart as well), MS-DOS
// attributes unless they are the usual ones, Windows times and the same time
// as a Unix time, and a length that is never a multiple of 256 (some readers
// take a low byte 0 for the end mark; an attribute header more makes up the
// length, every byte inside the extended headers). A member of 4 GiB or
// more carries its sizes in the 0x42 extended header, with 0xFFFFFFFF in the
// 32-bit fields. The length depends only on the name, the attributes and
// whether the original size needs 64 bits, never on the packed size, CRC or
// method, so that a header can be rewritten in place once the data is known.
std::vector<uint8_t> buildLzhHeader(const LzhHeaderFields& fields);

inline constexpr uint64_t kLzhLargest32BitSize = 0xFFFFFFFFull;

}  // namespace kavrel::arc
