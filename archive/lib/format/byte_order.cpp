/*
 * Reads an exact byte range by calling pread until it is filled.
 */
#include "byte_order.h"

#include <cerrno>
#include <unistd.h>

namespace kavrel::arc {

bool readAt(int fd, uint64_t offset, void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // 0 is the end of the file, reached with bytes still owed.
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace kavrel::arc
