// lzh_index.h: the member list of an LZH archive, read header by header.
//
// Every reader of LZH archives takes its members from here: listing,
// extraction and the update of an existing archive, so that what one of
// them accepts the others accept too. Each header is checked in full
// (lzh_header.h); a member whose data would run past the end of the file
// ends the index with an error. A self-extracting prefix before the first
// header is skipped (firstHeaderOffset says where the members start).
#pragma once

#include "lzh_header.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kavrel::arc {

struct LzhIndex {
  std::vector<LzhMember> members;
  std::string error;  // empty when the index reached the archive's end cleanly
  bool notAnArchive = false;
  uint64_t firstHeaderOffset = 0;
  // The archive reads whole: every header checked up to the end mark or
  // the end of the file.
  bool complete() const { return error.empty() && !notAnArchive; }
};

// fd: the archive, read with pread (the offset is not moved). More members
// than maxEntries end the index with an error.
LzhIndex readLzhIndex(int fd, uint64_t fileSize, uint64_t maxEntries);

}  // namespace kavrel::arc
