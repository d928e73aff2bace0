// zip_directory.h: reading a ZIP archive's central directory ourselves.
//
// Gives every member's raw facts (name decoded: UTF-8 when flagged, when
// an Info-ZIP Unicode path field matches, or when the member was made on
// Unix and its name is valid UTF-8; CP932 otherwise; sizes with zip64;
// flags; times; attributes) and checks the layout before anything is
// extracted: each member's local data must lie inside the file, before the
// central directory, and no two members may share bytes (overlapping
// members are the classic ZIP bomb).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavrel::arc {

struct ZipMember {
  std::string name;  // UTF-8
  uint64_t packedSize = 0;
  uint64_t originalSize = 0;
  uint64_t localOffset = 0;  // in the file, after any prefix
  uint64_t dataOffset = 0;   // of the member's data, past its local header
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  int64_t mtimeNs = 0;
  uint8_t dosAttributes = 0;
  uint32_t unixMode = 0;  // with the file type bits, when made on Unix
  bool isFolder = false;
  bool isSymlink = false;
  bool encrypted() const { return (flags & 0x01) != 0 || method == 99; }
};

struct ZipIndex {
  std::vector<ZipMember> members;  // in central-directory order
  std::string error;               // the archive is unusable when set
  bool notAnArchive = false;
  bool overlapping = false;
};

ZipIndex readZipIndex(int fd, uint64_t fileSize, uint64_t maxEntries);
std::string zipMethodName(uint16_t method);

}  // namespace kavrel::arc
