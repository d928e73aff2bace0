// The LZH member-header reader on arbitrary bytes: every level, checksums,
// extension headers, a self-extracting prefix. What it returns must stay
// inside the file it was given.
#include "archive/lib/format/lzh_index.h"
#include "tests/fuzz/memory_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavrel::fuzz::MemoryFile file(data, size);
  const kavrel::arc::LzhIndex index = kavrel::arc::readLzhIndex(file.fd(), size, 1000);
  for (const kavrel::arc::LzhMember& m : index.members) {
    // A member's data lies after its header and inside the file.
    if (m.dataOffset < m.headerOffset || m.dataOffset > size || m.packedSize > size - m.dataOffset) std::abort();
  }
  return 0;
}
