// The ZIP central-directory reader on arbitrary bytes: end records, zip64,
// extra fields, name decoding, the layout checks. Every member it accepts
// lies inside the file.
#include "archive/lib/format/zip_directory.h"
#include "tests/fuzz/memory_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavrel::fuzz::MemoryFile file(data, size);
  const kavrel::arc::ZipIndex index = kavrel::arc::readZipIndex(file.fd(), size, 1000);
  if (index.error.empty()) {
    for (const kavrel::arc::ZipMember& m : index.members) {
      if (m.localOffset > size || m.packedSize > size) std::abort();
    }
  }
  return 0;
}
