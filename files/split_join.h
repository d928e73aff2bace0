// split_join.h: the split and join engines behind mnuDiv (Div = divide).
//
// Split cuts an open source file into numbered pieces beside it; join reads
// the numbered pieces of a path in index order into that path. Lengths and
// offsets are 64-bit; the 32-bit limits of the piece size and the 16-bit
// piece count are the command's to check. Memory stays bounded by one fixed
// buffer whatever the file size (split_join_bytes.h).
//
// Both write every file under a temporary name and rename it into place
// only when complete, and keep the outcomes of reading everything first:
//  - split: a failure while reading the source leaves no piece written; a
//    failure while writing piece k leaves pieces 0 .. k-1 in place and no
//    part of piece k.
//  - join: the output takes its name only after every piece was read; a
//    missing or unreadable piece is reported before a failure to write the
//    output, and leaves an existing output file as it was.
// The source file and the pieces are only read.
#pragma once

#include "core/work_control.h"
#include "platform/file_system.h"
#include "platform/status.h"

#include <QString>

#include <cstdint>

namespace kavrel {

// The file being split, open for reading.
class SplitSource {
 public:
  // FileNotFound for a missing file or a folder.
  static Result<SplitSource> open(const FileSystem& fs, const QString& path);
  SplitSource(SplitSource&& other) noexcept;
  SplitSource& operator=(SplitSource&&) = delete;
  SplitSource(const SplitSource&) = delete;
  ~SplitSource();

  const QString& path() const { return path_; }
  int64_t length() const { return length_; }
  int fd() const { return fd_; }

 private:
  SplitSource(QString path, int fd, int64_t length) : path_(std::move(path)), fd_(fd), length_(length) {}
  QString path_;
  int fd_ = -1;
  int64_t length_ = 0;
};

// The number of pieces of pieceSize bytes (the last one shorter) that hold
// length bytes: (length - 1) / pieceSize + 1, so 1 for an empty file.
int64_t pieceCount(int64_t length, int32_t pieceSize);

// Writes pieces 0 .. count - 1 of source, each of pieceSize bytes but the
// last, to numberedPiece(source.path(), i). count must be
// pieceCount(source.length(), pieceSize). work, when given, is asked
// between pieces; a cancel (Canceled thrown) leaves no piece of this run.
Status writePieces(const FileSystem& fs, const SplitSource& source, int32_t pieceSize, int count,
                   WorkControl* work = nullptr);

// Joins numberedPiece(path, 0) .. numberedPiece(path, count - 1) into path,
// replacing a file of that name. A cancel between pieces leaves the output
// as it was.
Status joinPieces(const FileSystem& fs, const QString& path, int count, WorkControl* work = nullptr);

}  // namespace kavrel
