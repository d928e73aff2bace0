#include "files/split_join_bytes.h"

#include "platform/file_system.h"
#include "platform/host_name.h"
#include "platform/work_watch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {

namespace {

constexpr int64_t kBufferSize = int64_t(1) << 20;
constexpr int64_t kKernelChunk = int64_t(1) << 30;
constexpr int64_t kWatchedChunk = int64_t(2) << 20;

// The thread's watch (work_watch.h) after bytes were moved: true to stop.
bool stoppedAfter(int64_t bytes) {
  const WorkWatch* watch = workWatch;
  if (watch == nullptr) return false;
  if (watch->moved) watch->moved(bytes);
  return watch->stopAsked();
}

QByteArray enc(const QString& path) { return toHostName(path); }

CopyOutcome readFailure(int err, const QString& name) { return {Status::fromErrno(err, name), CopySide::Read}; }
CopyOutcome writeFailure(int err, const QString& name) { return {Status::fromErrno(err, name), CopySide::Write}; }
CopyOutcome shortSource(const QString& name) { return {Status::error(ErrorCode::IoError, name), CopySide::Read}; }

// Errors that can only come from the target.
bool targetError(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG || err == EROFS; }

}  // namespace

CopyOutcome copyRangeThroughBuffer(int in, int64_t from, int64_t length, int out, int64_t to, const QString& sourceName,
                                   const QString& targetName) {
  std::unique_ptr<char[]> buffer(new char[size_t(std::clamp<int64_t>(length, 1, kBufferSize))]);
  while (length > 0) {
    const ssize_t got = ::pread(in, buffer.get(), size_t(std::min(length, kBufferSize)), off_t(from));
    if (got < 0) {
      if (errno == EINTR) continue;
      return readFailure(errno, sourceName);
    }
    if (got == 0) return shortSource(sourceName);
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = ::pwrite(out, buffer.get() + put, size_t(got - put), off_t(to + put));
      if (n < 0) {
        if (errno == EINTR) continue;
        return writeFailure(errno, targetName);
      }
      if (n == 0) return {Status::error(ErrorCode::IoError, targetName), CopySide::Write};
      put += n;
    }
    from += got;
    to += got;
    length -= got;
    if (stoppedAfter(got)) return {Status::error(ErrorCode::IoError, targetName), CopySide::Write};
  }
  return {};
}

namespace {

// One stretch of data: in the kernel while it copies, then the buffer.
CopyOutcome copySegment(int in, int64_t from, int64_t length, int out, int64_t to, const QString& sourceName,
                        const QString& targetName) {
  while (length > 0) {
    loff_t inOffset = from;
    loff_t outOffset = to;
    // A watched copy goes in short chunks, so that a cancel stops it soon.
    const int64_t chunk = workWatch != nullptr ? kWatchedChunk : kKernelChunk;
    const ssize_t n = ::copy_file_range(in, &inOffset, out, &outOffset, size_t(std::min(length, chunk)), 0);
    if (n > 0) {
      from += n;
      to += n;
      length -= n;
      if (stoppedAfter(n)) return {Status::error(ErrorCode::IoError, targetName), CopySide::Write};
      continue;
    }
    // Nothing copied: the source ends early, or a file system that copies
    // nothing this way; the buffered copy tells which.
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (targetError(errno)) return writeFailure(errno, targetName);
    // Either the kernel cannot copy this pair of files, or the error could
    // be either side's (EIO): the buffered copy goes on and tells them apart.
    break;
  }
  if (length == 0) return {};
  return copyRangeThroughBuffer(in, from, length, out, to, sourceName, targetName);
}

}  // namespace

CopyOutcome copyRange(int in, int64_t from, int64_t length, int out, int64_t to, const QString& sourceName,
                      const QString& targetName) {
  const int64_t end = from + length;
  // Holes are looked for only in a file that has some: one whose blocks
  // hold less than its length. A dense file is copied as it stands.
  struct stat before;
  if (::fstat(in, &before) != 0) return readFailure(errno, sourceName);
  const bool sparse = int64_t(before.st_blocks) * 512 < int64_t(before.st_size);
  int64_t at = from;
  while (at < end) {
    if (!sparse) {
      CopyOutcome outcome = copySegment(in, at, end - at, out, to + (at - from), sourceName, targetName);
      if (!outcome.ok()) return outcome;
      break;
    }
    off_t data = ::lseek(in, off_t(at), SEEK_DATA);
    off_t hole = off_t(end);
    if (data < 0) {
      if (errno == ENXIO) {
        data = off_t(end);  // only a hole (or the end of the file) from here
      } else if (errno == EINVAL || errno == EOPNOTSUPP) {
        data = off_t(at);  // no hole support: all of it is data
      } else {
        return readFailure(errno, sourceName);
      }
    } else if (data < end) {
      const off_t found = ::lseek(in, data, SEEK_HOLE);
      if (found > data) hole = std::min<off_t>(found, off_t(end));
    }
    if (data >= end) break;
    CopyOutcome outcome = copySegment(in, data, hole - data, out, to + (data - from), sourceName, targetName);
    if (!outcome.ok()) return outcome;
    at = hole;
  }
  // A hole up to the end counts only if the file still reaches that far.
  struct stat st;
  if (::fstat(in, &st) != 0) return readFailure(errno, sourceName);
  if (int64_t(st.st_size) < end) return shortSource(sourceName);
  return {};
}

// ---------------------------------------------------------------- StagedFile


namespace {
// Staged pieces held open as unnamed files at once; the rest are named
// temporaries, closed while they wait (a split may stage 32,767 pieces).
constexpr int kUnnamedBudget = 256;
std::atomic<int> unnamedOpen{0};
}  // namespace

StagedFile::StagedFile(int fd, QString finalPath, QString tempPath)
    : fd_(fd), finalPath_(std::move(finalPath)), tempPath_(std::move(tempPath)) {
  if (tempPath_.isEmpty()) ++unnamedOpen;
}

StagedFile::~StagedFile() {
  // An unnamed file vanishes with its descriptor.
  if (fd_ >= 0) ::close(fd_);
  if (tempPath_.isEmpty()) --unnamedOpen;
  else if (!committed_) ::unlink(enc(tempPath_).constData());
}

Result<std::unique_ptr<StagedFile>> StagedFile::create(const QString& hostPath) {
  struct stat st;
  if (::stat(enc(hostPath).constData(), &st) == 0 && (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0))
    return Status::error(ErrorCode::PermissionDenied, hostPath);
  const qsizetype slash = hostPath.lastIndexOf(QLatin1Char('/'));
  host::removeStaleTemporaries(slash <= 0 ? QStringLiteral("/") : hostPath.left(slash));
  if (unnamedOpen.load() < kUnnamedBudget) {
    auto unnamed = host::openUnnamedFile(hostPath);
    if (unnamed.ok()) return std::unique_ptr<StagedFile>(new StagedFile(unnamed.value(), hostPath, QString()));
  }
  QString tempPath;
  auto fd = host::createNamedTemporary(hostPath, tempPath);
  if (!fd.ok()) return fd.status();
  return std::unique_ptr<StagedFile>(new StagedFile(fd.value(), hostPath, tempPath));
}

Status StagedFile::finish(int64_t length) {
  if (::ftruncate(fd_, off_t(length)) != 0) return Status::fromErrno(errno, finalPath_);
  if (tempPath_.isEmpty()) return Status::success();  // kept open until it is named
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Status::fromErrno(errno, finalPath_);
  return Status::success();
}

Status StagedFile::commit() {
  if (tempPath_.isEmpty()) {
    Status named = host::nameUnnamedFile(fd_, finalPath_);
    if (!named.ok()) return named;
    committed_ = true;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Status::fromErrno(errno, finalPath_);
    return Status::success();
  }
  if (::rename(enc(tempPath_).constData(), enc(finalPath_).constData()) != 0)
    return Status::fromErrno(errno, finalPath_);
  committed_ = true;
  return Status::success();
}

}  // namespace kavrel
