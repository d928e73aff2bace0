// backup_volumes.h: the arithmetic of floppy volumes: the volume size, the
// number of volumes of an archive, the names of the volumes in the root of
// drive A, and the disk count read from the restore prompt's reply.
#pragma once

#include "platform/status.h"

#include <QString>

#include <cstdint>

namespace kavrel {

// The capacity of one formatted 1.44 MB disk.
inline constexpr int64_t kVolumeSize = 1433600;

// (length - 1) / kVolumeSize + 1, for length >= 1.
int64_t volumeCount(int64_t length);

// "a:\" + fileName alone when count is 1, else "a:\" + fileName + "." + index
// in at least three digits.
QString volumeName(const QString& fileName, int index, int64_t count);

// The number at the start of reply, rounded to the nearest whole number (a
// half to the even neighbour). A reply that does not start with a number, an
// empty reply and Cancel (empty) give 0. Leading spaces are skipped, and
// full-width digits count as digits. Beyond the 16-bit signed range: Overflow.
Result<int16_t> diskCountFromReply(const QString& reply);

}  // namespace kavrel
