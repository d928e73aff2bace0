// split_checksum.h: the NAME.crc file written beside the pieces of a split,
// in the form other file managers write and check:
//   filename=movie.avi
//   size=734003200
//   crc32=1A2B3C4D
// The join reads it when it is there and refuses an output that does not
// match it.
#pragma once

#include "platform/file_system.h"
#include "platform/status.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kavrel {

struct SplitChecksum {
  QString fileName;
  std::optional<int64_t> size;
  std::optional<uint32_t> crc32;
};

// The checksum file of the file at path: path + ".crc".
QString checksumPath(const QString& path);

// CRC-32 (the ZIP one) of the first length bytes of a file open for
// reading, continuing from crc (the CRC of what came before it).
Result<uint32_t> crc32OfFile(int fd, int64_t length, uint32_t crc = 0);

// Writes checksumPath(path) for the file at path, whole and durable.
Status writeSplitChecksum(const FileSystem& fs, const QString& path, const SplitChecksum& sum);
// nullopt when there is no checksum file; a file with neither size nor crc32
// in it is a failure (InvalidArgument), as is one that cannot be read.
Result<std::optional<SplitChecksum>> readSplitChecksum(const FileSystem& fs, const QString& path);
// ChecksumMismatch when the output's length or CRC differs from sum.
Status verifySplitChecksum(int64_t length, uint32_t crc, const SplitChecksum& sum, const QString& path);

}  // namespace kavrel
