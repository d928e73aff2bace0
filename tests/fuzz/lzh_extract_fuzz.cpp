// Whole extraction of a fuzzed LZH archive through Unlha's "x" command,
// checked by extract_check.h against the members our own index reads.
#include "archive/lib/format/crc.h"
#include "archive/lib/format/lzh_index.h"
#include "archive/lib/include/unlha32.h"
#include "tests/fuzz/extract_check.h"
#include "tests/fuzz/memory_file.h"

namespace {
// Made once before the first input and then shared by every run, so each run must write its own
// archive before it extracts.
kavrel::fuzz::ExtractionSandbox* sandbox = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sandbox = new kavrel::fuzz::ExtractionSandbox("lzh");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sandbox->writeArchive(data, size);
  const std::string line = "x -a1 \"" + sandbox->archiveWindowsPath() + "\" \"" + sandbox->targetWindowsPath() + "\"";
  char report[4096];
  Unlha(0, line.c_str(), report, sizeof report);

  std::set<kavrel::fuzz::SizeAndCrc> members;
  std::set<std::string> names;
  // The expected members are read from the input bytes through a separate descriptor, not from the
  // archive on disk, so the extraction cannot change them.
  kavrel::fuzz::MemoryFile file(data, size);
  for (const kavrel::arc::LzhMember& m : kavrel::arc::readLzhIndex(file.fd(), size, 100000).members)
  {
    members.insert({m.originalSize, m.crc});
    // Without a slash, find_last_of gives npos and the added 1 wraps to 0, so "a.txt" stays whole
    // while "d/a.txt" becomes "a.txt".
    names.insert(m.name.substr(m.name.find_last_of('/') + 1));
  }
  sandbox->check(members, names, [](const uint8_t* bytes, size_t n) { return uint32_t(kavrel::arc::crc16Arc(bytes, n)); });
  return 0;
}
