// archive_limits.h: how many members an archive may hold, for the writer
// and every reader alike: what we write, we read back.
//
// Each member costs the index one record and its name (names are bounded by
// their header: at most 64 KiB at level 2), so a million members stay within
// a few hundred MiB even for a hostile archive.
#pragma once

#include <cstdint>

namespace kavrel::arc {

inline constexpr uint64_t kMaxArchiveEntries = 1000000;

}  // namespace kavrel::arc
