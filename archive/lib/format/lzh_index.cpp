#include "lzh_index.h"

#include "byte_order.h"

#include <algorithm>

namespace kavrel::arc {
namespace {

// The offset of the first header: 0, or after a self-extracting prefix.
bool findFirstHeader(int fd, uint64_t fileSize, uint64_t& offset) {
  const size_t window = static_cast<size_t>(std::min<uint64_t>(fileSize, 1u << 20));
  std::vector<uint8_t> bytes(window);
  if (window < kLzhCommonSize || !readAt(fd, 0, bytes.data(), window)) return false;
  for (size_t p = 0; p + kLzhCommonSize <= window; ++p) {
    if (!looksLikeLzhHeader(bytes.data() + p)) continue;
    LzhMember probe;
    std::string error;
    if (p == 0 || readLzhHeader(fd, p, fileSize, probe, error)) {
      // A damaged first header is reported as damage, not searched past.
      offset = p;
      return true;
    }
  }
  return false;
}

}  // namespace

LzhIndex readLzhIndex(int fd, uint64_t fileSize, uint64_t maxEntries) {
  LzhIndex index;
  uint64_t offset = 0;
  if (!findFirstHeader(fd, fileSize, offset)) {
    index.notAnArchive = true;
    index.error = fileSize == 0 ? "the file is empty" : "no LZH member header was found";
    return index;
  }
  index.firstHeaderOffset = offset;
  while (offset < fileSize) {  // the end without the closing zero byte is accepted
    uint8_t first = 0;
    if (!readAt(fd, offset, &first, 1)) {
      index.error = "read error";
      break;
    }
    if (first == 0) break;  // the end mark
    if (index.members.size() >= maxEntries) {
      index.error = "the archive has more than " + std::to_string(maxEntries) + " members";
      break;
    }
    LzhMember m;
    std::string error;
    if (!readLzhHeader(fd, offset, fileSize, m, error)) {
      index.error = error + " (at byte " + std::to_string(offset) + ")";
      break;
    }
    offset = m.endOffset();
    index.members.push_back(std::move(m));
  }
  return index;
}

}  // namespace kavrel::arc
