// lzh_header.h: level-2 member headers as we write them, and the bounds and
// names of the members of an existing archive (levels 0, 1 and 2), so that
// members kept on an update are copied byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::lzh {

struct HeaderFields {
  std::string archiveName;  // UTF-8, "/" separated, no trailing "/"
  bool isFolder = false;
  char method[6] = "-lh0-";
  uint32_t packedSize = 0;
  uint32_t originalSize = 0;
  uint32_t modificationTime = 0;  // seconds since 1970, UTC
  uint16_t dataCrc = 0;
  uint8_t attributes = 0x20;      // MS-DOS attributes
};

// MS-DOS attribute bits.
constexpr uint8_t attributeReadOnly = 0x01;
constexpr uint8_t attributeHidden = 0x02;
constexpr uint8_t attributeDirectory = 0x10;
constexpr uint8_t attributeArchive = 0x20;

// The whole level-2 header: reserved byte 0x20, header CRC, code page 932,
// CP932 names (UTF-16LE names besides when CP932 cannot hold them), MS-DOS
// attributes, Windows times, and a length that is never a multiple of 256.
// Its length depends only on the name, never on sizes, CRC or method.
std::vector<uint8_t> buildHeader(const HeaderFields& fields);

struct ExistingMember {
  uint64_t offset = 0;  // of the header in the archive
  uint64_t length = 0;  // header and data
  std::string name;     // UTF-8, "/" separated
};

// Parses the member list of an archive's bytes read through readAt. Returns
// nothing for a damaged or truncated archive; error says why.
using ReadAt = bool (*)(void* context, uint64_t offset, void* buffer, size_t size);
std::optional<std::vector<ExistingMember>> parseArchive(uint64_t archiveSize, ReadAt readAt, void* context,
                                                        std::string& error);

// Name comparison as Windows does it: "/" and "\" alike, ASCII letters
// without case.
std::string nameKey(const std::string& name);

}  // namespace kavrel::lzh
