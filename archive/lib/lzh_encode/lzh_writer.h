// lzh_writer.h: writing LZH archives (the "a" command of unlha32).
//
// addToArchive writes a new archive, or adds to and replaces members of an
// existing one (other members kept byte for byte), with our own -lh5-,
// -lh6- and -lh7- encoder and level-2 headers. The result is written to a
// temporary file beside the archive and renamed into place only when
// complete (platform's AtomicFile); on failure the old archive stays as it
// was. An existing archive is read first with the same index the extractor
// uses; one that does not read whole is never rewritten. Members are given
// in the order they are to be stored; folders become -lhd- entries. Names
// that differ only in letter case are distinct members. The encoder itself
// is plain C++ (no Qt), so that it can be tested and benchmarked alone.
#pragma once

#include "archive/lib/format/archive_limits.h"
#include "archive/lib/format/crc.h"

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::lzh {

enum class Method { Lh5, Lh6, Lh7 };

struct SourceMember {
  std::string hostPath;     // the file or folder on disk
  std::string archiveName;  // relative name, "/" separated, UTF-8; folders without trailing "/"
  bool isFolder = false;
  // What stat() gives for hostPath, when the caller took it already while
  // walking the folders; taken again otherwise.
  std::optional<struct stat> status = std::nullopt;
};

struct AddOptions {
  Method method = Method::Lh7;
  int threads = 0;  // 0 = as many as useful; output is the same for any value
  bool highEffort = false;  // a deeper search: a few per cent smaller, about three times the time
  // The most members the archive may hold afterwards: the readers' limit.
  uint64_t maxEntries = arc::kMaxArchiveEntries;
};

// One line per member added, replaced or skipped (UTF-8, no line end).
using ReportLine = std::function<void(const std::string& line)>;

// Hands out the members one at a time in the order they are to be stored:
// true with the next one in member, false when there are no more. Into a
// new archive each member is compressed as soon as it is handed out, so a
// source that walks a folder tree walks it while the first files compress.
using MemberSource = std::function<bool(SourceMember& member)>;

// Returns true when the archive was written complete; false after a failure
// that was reported through report (the old archive, if any, untouched).
// A member that cannot be stored is left out with a "skipped: NAME (reason)"
// line and the rest written; skipped, when given, receives how many were.
bool addToArchive(const std::string& archiveHostPath, const std::vector<SourceMember>& members,
                  const AddOptions& options, const ReportLine& report, size_t* skipped = nullptr);
bool addToArchive(const std::string& archiveHostPath, const MemberSource& members, const AddOptions& options,
                  const ReportLine& report, size_t* skipped = nullptr);

// The raw encoder: one member's bytes as the compressed stream of method.
// Used by addToArchive, the tests and the benchmarks.
std::vector<uint8_t> encode(const uint8_t* data, size_t size, Method method);

// CRC-16/ARC as LZH headers and members use it.
inline uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc = 0) { return arc::crc16Arc(data, size, crc); }

}  // namespace kavrel::lzh
