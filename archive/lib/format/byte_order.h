// byte_order.h: little-endian fields of archive headers, and reading an
// archive's raw bytes.
//
// Every LZH and ZIP field is little-endian. The readers fetch headers with
// pread, so that one open descriptor serves any number of readers and the
// file offset is never moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavrel::arc {

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }

// Appends value as bytes little-endian bytes.
inline void putLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// Overwrites bytes little-endian bytes at offset at.
inline void setLe(std::vector<uint8_t>& out, size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Exactly size bytes at offset; false when the file ends first or a read fails.
bool readAt(int fd, uint64_t offset, void* buffer, size_t size);

}  // namespace kavrel::arc
