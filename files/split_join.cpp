#include "files/split_join.h"

#include "core/paths.h"
#include "files/mnu_div.h"
#include "files/split_checksum.h"
#include "files/split_join_bytes.h"
#include "platform/host_name.h"

#include <QSet>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {

namespace {

// A file opened for reading by its Windows path. Only a regular file is
// found: a folder is not a file, and a pipe or device is never opened (a pipe
// would hang the window, a device may act on being opened).
Result<int> openForReading(const FileSystem& fs, const QString& path, int64_t& length) {
  auto host = fs.hostPath(path);
  if (!host.ok()) return host.status();
  std::optional<NotCopyable> notCopyable;
  auto opened = host::openRegularFile(host.value(), &notCopyable);
  if (!opened.ok()) {
    struct stat st;
    const bool folder = ::stat(toHostName(host.value()).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    if (notCopyable || folder) return Status::error(ErrorCode::FileNotFound, path);
    return Status::error(opened.status().code(), path);
  }
  struct stat st;
  if (::fstat(opened.value(), &st) != 0) {
    const int err = errno;
    ::close(opened.value());
    return Status::fromErrno(err, path);
  }
  length = int64_t(st.st_size);
  return opened.value();
}

// The host path a file of this Windows path is written to.
Result<QString> hostForWriting(const FileSystem& fs, const QString& path) {
  Status name = DriveMap::checkName(lwrPth(path));
  if (!name.ok()) return name;
  return fs.hostPath(path);
}

// The host paths of new files beside one file, resolved as the drive map
// resolves a path (the exact name, else the first entry of the same name in
// another letter case, else the name as given), but from one listing of the
// folder taken at the start: a split may name thousands of pieces in a
// folder that holds thousands of temporaries meanwhile.
class SiblingNames {
 public:
  static Result<SiblingNames> of(const FileSystem& fs, const QString& path) {
    auto host = fs.hostPath(path);
    if (!host.ok()) return host.status();
    const qsizetype slash = host.value().lastIndexOf(QLatin1Char('/'));
    SiblingNames names;
    names.folder_ = host.value().left(slash + 1);  // with its "/", also at the root
    if (slash < 0) return Status::error(ErrorCode::PathNotFound, path);
    DIR* dir = ::opendir(toHostName(names.folder_).constData());
    if (dir == nullptr) return Status::fromErrno(errno == ENOENT ? ENOTDIR : errno, path);
    while (dirent* entry = ::readdir(dir)) {
      const QString name = fromHostName(entry->d_name);
      names.exact_.insert(name);
      names.folded_.try_emplace(name.toCaseFolded(), name);
    }
    ::closedir(dir);
    return names;
  }

  QString hostOf(const QString& name) const {
    if (exact_.contains(name)) return folder_ + name;
    auto match = folded_.find(name.toCaseFolded());
    return folder_ + (match == folded_.end() ? name : match->second);
  }

 private:
  QString folder_;
  QSet<QString> exact_;
  std::unordered_map<QString, QString> folded_;
};

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// ---------------------------------------------------------------- split

Result<SplitSource> SplitSource::open(const FileSystem& fs, const QString& path) {
  int64_t length = 0;
  auto fd = openForReading(fs, path, length);
  if (!fd.ok()) return fd.status();
  return SplitSource(path, fd.value(), length);
}

SplitSource::SplitSource(SplitSource&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), length_(other.length_) {
  other.fd_ = -1;
}

SplitSource::~SplitSource() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t pieceCount(int64_t length, int32_t pieceSize) {
  if (length <= 0) return 1;
  return (length - 1) / pieceSize + 1;
}

Status writePieces(const FileSystem& fs, const SplitSource& source, int32_t pieceSize, int count,
                   WorkControl* work) {
  // Every piece is staged first and named only once the whole source has
  // been read, as if it had been read in one go before the first write.
  auto siblings = SiblingNames::of(fs, source.path());
  if (!siblings.ok()) return siblings.status();
  std::vector<std::unique_ptr<StagedFile>> staged;
  staged.reserve(size_t(count));
  Status writeFailure;
  for (int i = 0; i < count && writeFailure.ok(); ++i) {
    const QString piece = numberedPiece(source.path(), i);
    if (work != nullptr) {
      work->beginItem(piece);
      work->checkpoint();  // the staged pieces go with it
    }
    const QString name = lwrPth(piece);
    Status valid = DriveMap::checkName(name);
    if (!valid.ok()) {
      writeFailure = valid;
      break;
    }
    auto created = StagedFile::create(siblings.value().hostOf(name));
    if (!created.ok()) {
      writeFailure = created.status();
      break;
    }
    std::unique_ptr<StagedFile> file = std::move(created).value();
    const int64_t from = int64_t(i) * pieceSize;
    const int64_t length = std::min<int64_t>(pieceSize, source.length() - from);
    CopyOutcome copied = copyRange(source.fd(), from, length, file->fd(), 0, source.path(), piece);
    if (!copied.ok()) {
      if (copied.side == CopySide::Read) return copied.status;  // no piece takes its name
      writeFailure = copied.status;
      break;
    }
    Status finished = file->finish(length);
    if (!finished.ok()) {
      writeFailure = finished;
      break;
    }
    staged.push_back(std::move(file));
  }
  // A cancel midway is no failure: no piece of this run is kept.
  if (work != nullptr) work->checkpoint();
  // The complete pieces before a failed one are kept, in order.
  for (auto& file : staged) {
    Status committed = file->commit();
    if (!committed.ok()) return committed;  // the later ones are removed
  }
  return writeFailure;
}

// ---------------------------------------------------------------- join

Status joinPieces(const FileSystem& fs, const QString& path, int count, WorkControl* work) {
  // The output is streamed into its temporary while the pieces are read. A
  // failure to write it is held back until every piece has been opened, so
  // that a missing piece is reported first, as when all are read before
  // anything is written.
  // NAME.crc of the split, when there is one, judges the output.
  auto expected = readSplitChecksum(fs, path);
  if (!expected.ok()) return expected.status();
  std::unique_ptr<AtomicFile> output;
  Status writeFailure;
  auto host = hostForWriting(fs, path);
  if (!host.ok()) {
    writeFailure = host.status();
  } else {
    auto created = AtomicFile::create(host.value());
    if (created.ok())
      output = std::move(created).value();
    else
      writeFailure = created.status();
  }

  int64_t total = 0;
  uint32_t crc = 0;
  for (int i = 0; i < count; ++i) {
    const QString piece = numberedPiece(path, i);
    if (work != nullptr) {
      work->beginItem(piece);
      work->checkpoint();  // the output's temporary goes with it
    }
    int64_t length = 0;
    auto fd = openForReading(fs, piece, length);
    if (!fd.ok()) return fd.status();
    FdCloser closer{fd.value()};
    if (writeFailure.ok()) {
      CopyOutcome copied = copyRange(fd.value(), 0, length, output->fd(), total, piece, path);
      if (!copied.ok() && work != nullptr) work->checkpoint();  // the output's temporary goes
      if (!copied.ok()) {
        if (copied.side == CopySide::Read) return copied.status;
        writeFailure = copied.status;
      }
    }
    if (expected.value() && writeFailure.ok()) {
      auto sum = crc32OfFile(fd.value(), length, crc);
      if (!sum.ok()) return Status::error(sum.status().code(), piece);
      crc = sum.value();
    }
    total += length;
  }
  if (!writeFailure.ok()) return writeFailure;
  // The last piece may end in a hole that was skipped.
  if (::ftruncate(output->fd(), off_t(total)) != 0) return Status::fromErrno(errno, path);
  if (expected.value()) {
    Status verified = verifySplitChecksum(total, crc, *expected.value(), path);
    if (!verified.ok()) return verified;  // the output is not kept
  }
  return output->commit();
}

}  // namespace kavrel
