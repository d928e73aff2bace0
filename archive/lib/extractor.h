// extractor.h: writing extracted members below a target folder, safely.
//
// The readers (LZH, ZIP) decode; Extractor decides where bytes may land and
// lands them:
//  - every path is walked component by component from the target folder's
//    descriptor with O_NOFOLLOW, so nothing is written through a link, and
//    names are checked first (entry_name.h): nothing leaves the target;
//  - components are matched case-insensitively to what existed before, the
//    way Windows would (README.TXT replaces readme.txt), by the one case
//    rule (format/case_fold.h); members that differ only in case are
//    distinct: both are written on a case-sensitive disk, and on a disk that
//    folds case the second is refused, never written over the first;
//  - the archive being read is never replaced by a member of its name;
//  - permission bits a member carries are restored (no set-id or sticky
//    bits; the umask applies), on files and on the folders this extraction
//    made (once their contents are in; a folder that was there keeps its
//    bits);
//  - a file is written to a temporary name beside its final one and renamed
//    into place only when its size and CRC proved right, so no partial file
//    ever carries a final name; an existing file newer than the member is
//    kept, an older one replaced;
//  - no member writes more bytes than it declared; the whole extraction is
//    held to a byte budget and an entry count (Limits).
// Every outcome is one report line: "extracted: NAME", "skipped: NAME (...)",
// "refused: NAME (...)" or "error: NAME (...)".
#pragma once

#include "archive/lib/entry_name.h"
#include "archive/lib/report.h"

#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kavrel {
class AtomicFile;
}

namespace kavrel::arc {

struct Limits {
  uint64_t maxEntries = 100000;
  uint64_t maxTotalBytes = uint64_t(64) << 30;  // 64 GiB declared or written in all
  // Threads that decode and write members at once; 0: one per processor
  // this process may run on (KAVREL_EXTRACT_THREADS overrides both).
  int threads = 0;
};

struct MemberInfo {
  std::string name;           // decoded, "/" or "\" separated, UTF-8
  int64_t mtimeNs = 0;        // since the Unix epoch
  uint64_t declaredSize = 0;  // the original size the archive states
  uint32_t unixMode = 0;      // permission bits when the archive has them, else 0
  bool readOnly = false;
};

// Where a file member lands, as the ordered checks (Extractor::prepareFile)
// decided it.
struct FileTarget {
  MemberInfo member;
  int dirFd = -1;  // its folder; must stay open while a FileLanding uses it
  std::string relative, finalName, display;
  bool replacing = false;
  mode_t mode = 0666;
};

// How a file's landing ended: landed, or the report line saying why not.
struct LandingOutcome {
  bool landed = false;
  std::string errorLine;
};

// Writing one file member into its target: the part of an extraction that
// may run on any thread. Touches nothing but its own file.
class FileLanding {
 public:
  explicit FileLanding(const FileTarget& target);
  ~FileLanding();
  FileLanding(const FileLanding&) = delete;
  FileLanding& operator=(const FileLanding&) = delete;

  // false: the file cannot be made; the outcome is in createFailure().
  bool create();
  const LandingOutcome& createFailure() const { return createFailure_; }
  // false once the member went past its declared size or the disk failed
  // (failureReason() says which).
  bool write(const void* data, size_t size);
  const std::string& failureReason() const { return failureReason_; }
  uint64_t written() const { return written_; }
  // Proves the size and CRC, stamps time and bits, and gives the file its
  // name.
  LandingOutcome commit(bool crcOk);
  LandingOutcome abandon(const std::string& reason);
  // Drops the file without an outcome (its member is written again).
  void discard();

 private:
  const FileTarget& target_;
  std::unique_ptr<AtomicFile> file_;
  LandingOutcome createFailure_;
  uint64_t written_ = 0;
  std::string failureReason_;
};

class Extractor {
 public:
  Extractor(Report& report, Limits limits = {});
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Opens the target folder, making it and its parents when missing.
  bool openTarget(const QString& hostFolder);
  // The archive being read: no member may replace it.
  void protectArchive(const QString& archiveHost);

  // Checks the archive's declared totals against the limits and the free
  // space of the target's disk before anything is written.
  bool checkTotals(uint64_t entryCount, uint64_t declaredBytes);

  // true: write the member's data with write() and end with commitFile() or
  // abandonFile(). false: the member was refused or skipped (reported); skip
  // its data.
  bool beginFile(const MemberInfo& member);
  // false once the member went past its declared size or the budget, or
  // the disk failed (then call abandonFile with failureReason()).
  bool write(const void* data, size_t size);
  // Proves the size, then renames into place. crcOk comes from the reader.
  void commitFile(bool crcOk);
  void abandonFile(const std::string& reason);
  const std::string& failureReason() const { return failureReason_; }

  // beginFile in two halves, for extractions that write on other threads:
  // the ordered checks (refusals and skips reported, as beginFile does) ...
  std::optional<FileTarget> prepareFile(const MemberInfo& member);
  // ... and the start of writing a prepared file here (then write() and
  // commitFile() or abandonFile(), as after beginFile).
  bool resumeFile(const FileTarget& target);
  // The outcome of a prepared file landed elsewhere, written bytes included:
  // reported and counted as commitFile would.
  void landed(const FileTarget& target, const LandingOutcome& outcome, uint64_t written);
  // Where report lines go from now on (null: the report given at
  // construction).
  void redirectReport(Report* to) { out_ = to ? to : &report_; }

  void folder(const MemberInfo& member);
  // A member this reader will not write (a link, an encrypted entry, an
  // unknown method): one report line, counted as refused.
  void refuse(const std::string& name, const std::string& reason);
  // Sets the folders' modification times, removes the target folders it
  // made when nothing landed in them, and writes the summary line.
  void finish();

  uint64_t extracted() const { return extracted_; }
  uint64_t skipped() const { return skipped_; }
  uint64_t refused() const { return refused_; }

 private:
  int openFolder(const std::vector<std::string>& parts, size_t count, bool create, std::string& relative,
                 std::string& reason);
  // The name to use for name in the folder: an entry that existed before
  // and matches it ignoring case, else name itself. clash: name folds onto
  // an entry this extraction made under another spelling (a disk that
  // folds case).
  std::string actualName(int dirFd, const std::string& relative, const std::string& name, bool& clash);
  void remember(const std::string& relative, const std::string& name);
  // name is not in the folder: the folder was made by this extraction and
  // nothing of that name (ignoring case) was made in it. Saves a look at
  // the disk per member.
  bool knownAbsent(const std::string& relative, const std::string& name) const;
  void noteRefusedPath(const std::string& name);

  Report& report_;
  Report* out_ = &report_;
  Limits limits_;
  int targetFd_ = -1;
  uint64_t entries_ = 0;
  uint64_t totalWritten_ = 0;
  uint64_t extracted_ = 0, skipped_ = 0, refused_ = 0, errors_ = 0;
  // The folders openTarget made, deepest first: removed again by finish()
  // when they stayed empty, so that nothing extracted makes no folder.
  std::vector<QString> madeFolders_;
  // Folders made on the way to a file member (relative): removed again by
  // finish() when no file landed in them.
  std::vector<std::string> implicitFolders_;

  // Folder descriptors by their path relative to the target ("" = target).
  std::map<std::string, int> folderFds_;
  // Case-folded name -> actual name, per folder, filled on the first miss.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> folderNames_;
  // Case-folded name -> the name this extraction made, per folder.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> madeNames_;
  // Folders this extraction made, and those of them on the path of a
  // refused member: left empty at the end, they are removed again.
  std::vector<std::string> createdFolders_;
  std::unordered_set<std::string> freshFolders_;  // the same, to look up
  std::vector<std::string> refusedPaths_;
  dev_t archiveDevice_ = 0;
  ino_t archiveInode_ = 0;
  bool archiveKnown_ = false;
  std::vector<std::pair<std::string, int64_t>> folderTimes_;
  // Folder members' permission bits, set at the end on folders made here.
  std::vector<std::pair<std::string, mode_t>> folderModes_;

  // The member being written.
  FileTarget target_;
  std::unique_ptr<FileLanding> landing_;
  int fileDirFd_ = -1;
  std::string failureReason_;
};

}  // namespace kavrel::arc
