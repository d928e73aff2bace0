// split_join_bytes.h: the byte work under split and join.
//
// copyRange moves a range of one open file into another at a given offset,
// in the kernel where it can (copy_file_range) and otherwise through one
// fixed 1 MiB buffer, so memory does not grow with the file. Holes of a
// sparse source are skipped: the target keeps them as holes and reads back
// as the same zeros. A failure says which side failed, the read of the
// source or the write of the target, because split and join report them at
// different moments.
//
// StagedFile is a file written without a name (O_TMPFILE) or under a
// recognisable temporary name beside its final path, and given its final
// name later by commit(); a split stages every piece before the first one
// takes its name. The first 256 staged at once stay open and unnamed (a kill
// leaves nothing of them); beyond that, and where the file system has no
// unnamed files, a named temporary is closed when finished, so thousands can
// wait for their commit.
#pragma once

#include "platform/status.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace kavrel {

enum class CopySide { Read, Write };

struct CopyOutcome {
  Status status;
  CopySide side = CopySide::Read;  // meaningful when status fails
  bool ok() const { return status.ok(); }
};

// Copies length bytes from offset `from` of `in` to offset `to` of `out`.
// The target is not extended over a trailing hole: the caller sets the
// final length (ftruncate) when done. A source shorter than from + length
// fails on the read side with IoError. sourceName and targetName are kept
// as the failures' details.
CopyOutcome copyRange(int in, int64_t from, int64_t length, int out, int64_t to, const QString& sourceName,
                      const QString& targetName);

// The copy through the fixed buffer (pread/pwrite), which copyRange falls
// back to where the kernel cannot copy between the two files; holes are
// read as zeros here. Same contract as copyRange otherwise.
CopyOutcome copyRangeThroughBuffer(int in, int64_t from, int64_t length, int out, int64_t to, const QString& sourceName,
                                   const QString& targetName);

class StagedFile {
 public:
  ~StagedFile();  // removes the temporary unless committed
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Opens a temporary beside hostPath (the final host path). An existing
  // folder or read-only file at hostPath is refused (PermissionDenied), as
  // Windows refuses to open it for writing.
  static Result<std::unique_ptr<StagedFile>> create(const QString& hostPath);

  int fd() const { return fd_; }
  const QString& finalPath() const { return finalPath_; }
  // Sets the length (the last hole included) and closes the descriptor.
  Status finish(int64_t length);
  // Renames the finished temporary to the final path, replacing a file there.
  Status commit();

 private:
  StagedFile(int fd, QString finalPath, QString tempPath);
  int fd_ = -1;
  QString finalPath_;
  QString tempPath_;
  bool committed_ = false;
};

}  // namespace kavrel
