// lzh_index.h: reading the member headers of an LZH archive ourselves.
//
// Headers of levels 0 to 3 are parsed from the raw bytes, so that names are
// decoded the way the archive says (CP932 unless a code-page header or a
// UTF-16 name says otherwise) whatever library decodes the data, and so that
// listing needs no decoder at all. Each header's checksum (levels 0, 1) or
// header CRC (levels 2, 3) is checked; a member whose data would run past
// the end of the file ends the index with an error. A self-extracting
// prefix before the first header is skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavrel::arc {

struct LzhMember {
  uint64_t headerOffset = 0;
  uint64_t dataOffset = 0;
  uint64_t packedSize = 0;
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
};

struct LzhIndex {
  std::vector<LzhMember> members;
  std::string error;  // empty when the index reached the archive's end cleanly
  bool notAnArchive = false;
};

// fd: the archive, read with pread (the offset is not moved).
LzhIndex readLzhIndex(int fd, uint64_t fileSize, uint64_t maxEntries);

// The methods libarchive decodes; everything else goes to liblhasa.
bool libarchiveDecodes(const std::string& method);

}  // namespace kavrel::arc
