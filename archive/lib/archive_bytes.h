// archive_bytes.h: reading the raw bytes of an archive file.
//
// Both indexes read little-endian fields from headers fetched with pread,
// so that one open descriptor serves any number of readers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavrel::arc {

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }

// Exactly size bytes at offset; false when the file ends first or a read fails.
bool readAt(int fd, uint64_t offset, void* buffer, size_t size);

}  // namespace kavrel::arc
