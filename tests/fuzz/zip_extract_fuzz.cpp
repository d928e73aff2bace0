// Whole extraction of a fuzzed ZIP archive through UnZip's "-xs" command,
// checked by extract_check.h against the members our own index reads.
#include "archive/lib/format/crc.h"
#include "archive/lib/include/unzip32.h"
#include "archive/lib/format/zip_directory.h"
#include "tests/fuzz/extract_check.h"
#include "tests/fuzz/memory_file.h"

namespace {
// Filled in by the initializer before any input arrives; the pointer is never null inside the test
// entry.
kavrel::fuzz::ExtractionSandbox* sandbox = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sandbox = new kavrel::fuzz::ExtractionSandbox("zip");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sandbox->writeArchive(data, size);
  // Both paths are quoted so that a space in a temporary folder's name does not split an argument.
  const std::string line = "-xs \"" + sandbox->archiveWindowsPath() + "\" \"" + sandbox->targetWindowsPath() + "\"";
  char report[4096];
  UnZip(0, line.c_str(), report, sizeof report);

  std::set<kavrel::fuzz::SizeAndCrc> members;
  std::set<std::string> names;
  kavrel::fuzz::MemoryFile file(data, size);
  for (const kavrel::arc::ZipMember& m : kavrel::arc::readZipIndex(file.fd(), size, 100000).members)
  {
    // Size and CRC are kept as one pair in a set, so two members with equal contents leave a
    // single entry.
    members.insert({m.originalSize, m.crc});
    // Only the last path component is kept: "d/e/b.txt" gives "b.txt", and a name without a slash
    // is kept whole.
    names.insert(m.name.substr(m.name.find_last_of('/') + 1));
  }
  sandbox->check(members, names, [](const uint8_t* bytes, size_t n) { return kavrel::arc::crc32Zip(bytes, n); });
  return 0;
}
