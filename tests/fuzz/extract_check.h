// extract_check.h: whole extraction of a fuzzed archive through a library's
// C entry into a temporary folder, and the checks afterwards:
//  - nothing was written outside the target folder (the folders around it
//    hold exactly what they held before);
//  - the target holds no link and no temporary;
//  - every file standing under a final name is complete: its size and CRC
//    are those of a member the archive declares (a half-written or
//    unverified file would not match).
// Any breach aborts, which the fuzzer reports as a crash.
#pragma once

#include "tests/fuzz/fuzz_home.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kavrel::fuzz {

namespace fs = std::filesystem;

using SizeAndCrc = std::pair<uint64_t, uint32_t>;

inline void breach(const std::string& what, const fs::path& path) {
  std::fprintf(stderr, "extraction check failed: %s: %s\n", what.c_str(), path.c_str());
  std::abort();
}

// Drive C: is <root>/c; the archive is C:\in.<ext>, the target C:\x\y\out\,
// deep enough that a "..", "\" or drive escape lands in a folder we watch.
class ExtractionSandbox {
 public:
  explicit ExtractionSandbox(const char* extension) : archiveName_(std::string("in.") + extension) {
    const fs::path& root = fuzzRoot();
    drive_ = root / "c";
    target_ = drive_ / "x" / "y" / "out";
    fs::create_directories(target_);
    std::ofstream ini(root / "home" / ".config" / "Kavrel" / "Kavrel.ini", std::ios::trunc);
    ini << "[Drives]\nC=" << drive_.string() << "\n";
  }

  std::string archiveWindowsPath() const { return "C:\\" + archiveName_; }
  static std::string targetWindowsPath() { return "C:\\x\\y\\out\\"; }

  void writeArchive(const uint8_t* data, size_t size) const {
    std::ofstream out(drive_ / archiveName_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out) breach("cannot write the archive", drive_ / archiveName_);
  }

  // members: (size, crc) of each member; memberNames: the last part of
  // each member's name; crcOf computes a file's CRC the way the archive
  // states it.
  template <class CrcOf>
  void check(const std::set<SizeAndCrc>& members, const std::set<std::string>& memberNames, CrcOf crcOf) const {
    checkAround();
    for (auto it = fs::recursive_directory_iterator(target_); it != fs::recursive_directory_iterator(); ++it) {
      const fs::path& path = it->path();
      const std::string name = path.filename().string();
      if (it->is_symlink()) breach("a link in the target", path);
      // The writer's temporaries are ".NAME.kvtmp-PID-SUFFIX"; a member may
      // itself be named so.
      const bool temporaryName = name.size() > 8 && name[0] == '.' && name.find(".kvtmp-") != std::string::npos;
      if (temporaryName && !memberNames.count(name))
        breach("a temporary left in the target", path);
      if (it->is_directory()) continue;
      if (!it->is_regular_file()) breach("neither file nor folder", path);
      std::ifstream in(path, std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const SizeAndCrc got{bytes.size(), crcOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())};
      if (!members.count(got)) breach("a file that is no complete member", path);
    }
    // Give the next input an empty target (read-only folders included).
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(target_, error); it != fs::recursive_directory_iterator(); ++it)
      if (it->is_directory(error)) ::chmod(it->path().c_str(), 0700);
    fs::remove_all(target_, error);
    fs::create_directories(target_);
  }

 private:
  // Around the target only the sandbox's own entries may exist.
  void checkAround() const {
    const fs::path& root = fuzzRoot();
    const std::set<fs::path> allowed = {root / "c", drive_ / archiveName_, drive_ / "x", drive_ / "x" / "y",
                                        target_, root / "home"};
    for (const fs::path& folder : {root, drive_, drive_ / "x", drive_ / "x" / "y"}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (!allowed.count(entry.path()) && entry.path().filename() != "values.ini")
          breach("written outside the target", entry.path());
      }
    }
  }

  std::string archiveName_;
  fs::path drive_;
  fs::path target_;
};

}  // namespace kavrel::fuzz
