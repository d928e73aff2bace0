#include "platform/file_system.h"

#include "platform/stale_temporaries.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {

namespace {

QByteArray enc(const QString& path) { return QFile::encodeName(path); }

Status errnoStatus(const QString& detail) { return Status::fromErrno(errno, detail); }

mode_t processUmask() {
  static const mode_t mask = [] {
    const mode_t old = ::umask(022);
    ::umask(old);
    return old;
  }();
  return mask;
}

QString parentOf(const QString& hostPath) {
  const qsizetype slash = hostPath.lastIndexOf(QLatin1Char('/'));
  if (slash <= 0) return QStringLiteral("/");
  return hostPath.left(slash);
}

QString baseNameOf(const QString& hostPath) { return hostPath.mid(hostPath.lastIndexOf(QLatin1Char('/')) + 1); }

// A Windows path without its trailing separators (but keeping "C:\").
QString trimSeparators(QString path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('\\')) && !(path.size() == 3 && path[1] == QLatin1Char(':')))
    path.chop(1);
  return path;
}

// Splits a Windows path into its parent and its last component.
void splitLast(const QString& windowsPath, QString& parent, QString& last) {
  const QString path = trimSeparators(windowsPath);
  const qsizetype sep = path.lastIndexOf(QLatin1Char('\\'));
  if (sep < 0) {
    if (path.size() >= 2 && path[1] == QLatin1Char(':')) {
      parent = path.left(2) + QLatin1Char('\\');
      last = path.mid(2);
    } else {
      parent = QString();
      last = path;
    }
    return;
  }
  parent = path.left(sep + 1);
  last = path.mid(sep + 1);
}

bool statPath(const QString& host, struct stat& st) { return ::stat(enc(host).constData(), &st) == 0; }

// Whether renaming oldHost to newHost, two names of one folder that differ
// only in letter case, changes the case of one entry on a file system that
// folds case, where both names lead to that entry but its inode number may
// differ between them (FUSE). It does when the folder lists no entry of
// exactly the new name: a case-sensitive folder holding another entry of
// that name lists it.
bool isCaseOnlyChangeOnFoldingFolder(const QString& oldHost, const QString& newHost) {
  const qsizetype oldSlash = oldHost.lastIndexOf(QLatin1Char('/'));
  const qsizetype newSlash = newHost.lastIndexOf(QLatin1Char('/'));
  if (oldSlash < 0 || oldHost.left(oldSlash) != newHost.left(newSlash)) return false;
  const QString newName = newHost.mid(newSlash + 1);
  if (QString::compare(oldHost.mid(oldSlash + 1), newName, Qt::CaseInsensitive) != 0) return false;
  const QString folder = oldSlash == 0 ? QStringLiteral("/") : oldHost.left(oldSlash);
  DIR* dir = ::opendir(enc(folder).constData());
  if (dir == nullptr) return false;
  bool listed = false;
  const QByteArray wanted = enc(newName);
  while (dirent* entry = ::readdir(dir)) {
    if (wanted == entry->d_name) {
      listed = true;
      break;
    }
  }
  ::closedir(dir);
  return !listed;
}

Status writeFully(int fd, const char* data, int64_t size, const QString& detail) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(std::min<int64_t>(size, 1 << 30)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errnoStatus(detail);
    }
    data += n;
    size -= n;
  }
  return Status::success();
}

Status copyBytes(int in, int out, const QString& detail) {
  // The kernel copies without a trip through user space where it can.
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
    if (n == 0) return Status::success();
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
    return errnoStatus(detail);
  }
  std::vector<char> buffer(size_t(1) << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return Status::success();
    if (n < 0) {
      if (errno == EINTR) continue;
      return errnoStatus(detail);
    }
    Status status = writeFully(out, buffer.data(), n, detail);
    if (!status.ok()) return status;
  }
}

}  // namespace

// ---------------------------------------------------------------- AtomicFile

AtomicFile::AtomicFile(int fd, QString finalPath, QString tempPath)
    : fd_(fd), finalPath_(std::move(finalPath)), tempPath_(std::move(tempPath)) {}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  // An unnamed file (no temporary path) vanishes with its descriptor.
  if (!committed_ && !tempPath_.isEmpty()) ::unlink(enc(tempPath_).constData());
}

namespace {
// A name for a temporary file beside hostPath that no other entry has now.
QByteArray uniqueTempName(const QString& hostPath) {
  static unsigned counter = 0;
  return enc(parentOf(hostPath) + QStringLiteral("/.") + baseNameOf(hostPath) + QStringLiteral(".kvtmp-") +
             QString::number(::getpid()) + QLatin1Char('-') + QString::number(++counter));
}
}  // namespace

Result<std::unique_ptr<AtomicFile>> AtomicFile::create(const QString& hostPath) {
  struct stat st;
  if (statPath(hostPath, st)) {
    if (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0)
      return Status::error(ErrorCode::PermissionDenied, hostPath);
  } else {
    // Nothing to replace: an unnamed file in the folder, given its name only
    // when complete (one directory entry made, none renamed). File systems
    // without unnamed files take the named temporary below.
    const int fd = ::open(enc(parentOf(hostPath)).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) return std::unique_ptr<AtomicFile>(new AtomicFile(fd, hostPath, QString()));
    if (errno == ENOENT || errno == ENOTDIR) return Status::fromErrno(ENOTDIR, hostPath);
  }
  std::string temporary;
  const int fd = openTemporary(enc(parentOf(hostPath)).toStdString(), enc(baseNameOf(hostPath)).toStdString(), temporary);
  if (fd < 0) return Status::fromErrno(errno == ENOENT ? ENOTDIR : errno, hostPath);
  std::unique_ptr<AtomicFile> file(new AtomicFile(fd, hostPath, QFile::decodeName(QByteArray::fromStdString(temporary))));
  // The final file gets the usual mode of a new file unless told otherwise.
  ::fchmod(fd, 0666 & ~processUmask());
  return file;
}

Status AtomicFile::commitUnnamed(bool durable) {
  const QByteArray finalName = enc(finalPath_);
  int rc = ::linkat(fd_, "", AT_FDCWD, finalName.constData(), AT_EMPTY_PATH);
  if (rc != 0 && errno != EEXIST) {
    // Without the capability AT_EMPTY_PATH asks for, through /proc.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
    rc = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, finalName.constData(), AT_SYMLINK_FOLLOW);
  }
  if (rc != 0 && errno == EEXIST) {
    // Something of the name appeared meanwhile: replace it, as a named
    // temporary would have.
    const QByteArray temp = uniqueTempName(finalPath_);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
    rc = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, temp.constData(), AT_SYMLINK_FOLLOW);
    if (rc == 0 && ::rename(temp.constData(), finalName.constData()) != 0) {
      const int err = errno;
      ::unlink(temp.constData());
      errno = err;
      rc = -1;
    }
  }
  if (rc != 0) return errnoStatus(finalPath_);
  committed_ = true;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return errnoStatus(finalPath_);
  if (durable) return host::fsyncFolderOf(finalPath_);
  return Status::success();
}

Status AtomicFile::write(const char* data, int64_t size) { return writeFully(fd_, data, size, finalPath_); }

Status AtomicFile::setTimeAndMode(FileTime mtime, uint32_t mode) {
  // A file system that keeps no permission bits (FAT and many FUSE ones)
  // refuses the change; the copy is no less complete for it.
  if (::fchmod(fd_, static_cast<mode_t>(mode & 07777)) != 0 && errno != EPERM && errno != ENOSYS &&
      errno != EOPNOTSUPP)
    return errnoStatus(finalPath_);
  // The access time is given explicitly too: some FUSE file systems ignore a
  // time change that leaves one of the two out.
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[1].tv_sec = mtime / 1000000000;
  times[1].tv_nsec = mtime % 1000000000;
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1000000000;
    times[1].tv_sec -= 1;
  }
  if (::futimens(fd_, times) != 0) return errnoStatus(finalPath_);
  mtime_ = mtime;
  hasTime_ = true;
  return Status::success();
}

Status AtomicFile::commit(bool durable) {
  if (durable && ::fsync(fd_) != 0) return errnoStatus(finalPath_);
  if (tempPath_.isEmpty()) return commitUnnamed(durable);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return errnoStatus(finalPath_);
  if (::rename(enc(tempPath_).constData(), enc(finalPath_).constData()) != 0) return errnoStatus(finalPath_);
  committed_ = true;
  if (hasTime_) {
    // The file is complete and in place; a refused stamp leaves it so.
    FileTime seconds = mtime_ / 1000000000;
    FileTime nanoseconds = mtime_ % 1000000000;
    if (nanoseconds < 0) {
      nanoseconds += 1000000000;
      seconds -= 1;
    }
    struct timespec times[2] = {{0, 0}, {time_t(seconds), long(nanoseconds)}};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    ::utimensat(AT_FDCWD, enc(finalPath_).constData(), times, 0);
  }
  if (durable) return host::fsyncFolderOf(finalPath_);
  return Status::success();
}

// ---------------------------------------------------------------- host forms

namespace host {

Status copyFile(const QString& source, const QString& destination) {
  const int in = ::open(enc(source).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errnoStatus(source);
  struct stat st;
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EACCES : errno;
    ::close(in);
    return Status::fromErrno(err, source);
  }
  auto created = AtomicFile::create(destination);
  if (!created.ok()) {
    ::close(in);
    return created.status();
  }
  std::unique_ptr<AtomicFile> out = std::move(created).value();
  Status status = copyBytes(in, out->fd(), destination);
  ::close(in);
  if (!status.ok()) return status;
  status = out->setTimeAndMode(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, st.st_mode);
  if (!status.ok()) return status;
  return out->commit();
}

Status renameNoReplace(const QString& oldPath, const QString& newPath) {
  if (::renameat2(AT_FDCWD, enc(oldPath).constData(), AT_FDCWD, enc(newPath).constData(), RENAME_NOREPLACE) == 0)
    return Status::success();
  if (errno != EINVAL && errno != ENOSYS) return errnoStatus(newPath);
  // A file system without RENAME_NOREPLACE: test, then rename.
  struct stat st;
  if (::lstat(enc(newPath).constData(), &st) == 0) return Status::error(ErrorCode::AlreadyExists, newPath);
  if (::rename(enc(oldPath).constData(), enc(newPath).constData()) != 0) return errnoStatus(newPath);
  return Status::success();
}

Status fsyncFolderOf(const QString& path) {
  const int fd = ::open(enc(parentOf(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errnoStatus(path);
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) return Status::fromErrno(err, path);
  return Status::success();
}

}  // namespace host

// ---------------------------------------------------------------- FileSystem

FileSystem::FileSystem(DriveMap map) : map_(std::move(map)) {}

namespace {
// The host path of something to be created: the parent resolved through the
// map, the last component as given and checked.
Result<QString> hostForCreate(const DriveMap& map, const QString& windowsPath) {
  QString parent, last;
  splitLast(windowsPath, parent, last);
  Status valid = DriveMap::checkName(last);
  if (!valid.ok()) return valid;
  auto parentHost = parent.isEmpty() ? map.toHost(QStringLiteral(".")) : map.toHost(parent);
  if (!parentHost.ok()) return parentHost.status();
  QString host = parentHost.value();
  return (host.endsWith(QLatin1Char('/')) ? host : host + QLatin1Char('/')) + last;
}
}  // namespace

bool FileSystem::fileExists(const QString& path) const {
  auto host = map_.toHost(path);
  struct stat st;
  return host.ok() && statPath(host.value(), st) && !S_ISDIR(st.st_mode);
}

bool FileSystem::folderExists(const QString& path) const {
  auto host = map_.toHost(path);
  struct stat st;
  return host.ok() && statPath(host.value(), st) && S_ISDIR(st.st_mode);
}

Result<int64_t> FileSystem::length(const QString& path) const {
  auto host = map_.toHost(path);
  if (!host.ok()) return host.status();
  struct stat st;
  if (!statPath(host.value(), st)) return errnoStatus(path);
  if (S_ISDIR(st.st_mode)) return Status::error(ErrorCode::FileNotFound, path);
  return int64_t(st.st_size);
}

Result<FileTime> FileSystem::modificationTime(const QString& path) const {
  auto host = map_.toHost(path);
  if (!host.ok()) return host.status();
  struct stat st;
  if (!statPath(host.value(), st)) return errnoStatus(path);
  return FileTime(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
}

Result<FileAttributes> FileSystem::attributes(const QString& path) const {
  auto host = map_.toHost(path);
  if (!host.ok()) return host.status();
  struct stat st;
  if (::lstat(enc(host.value()).constData(), &st) != 0) return errnoStatus(path);
  FileAttributes attributes;
  attributes.hidden = baseNameOf(host.value()).startsWith(QLatin1Char('.'));
  if (S_ISLNK(st.st_mode)) {
    attributes.symbolicLink = true;
    if (!statPath(host.value(), st)) return attributes;
  }
  attributes.readOnly = (st.st_mode & S_IWUSR) == 0;
  attributes.directory = S_ISDIR(st.st_mode);
  return attributes;
}

Status FileSystem::setNormal(const QString& path) const {
  auto host = map_.toHost(path);
  if (!host.ok()) return host.status();
  struct stat st;
  if (!statPath(host.value(), st)) return errnoStatus(path);
  if ((st.st_mode & S_IWUSR) == 0 && ::chmod(enc(host.value()).constData(), (st.st_mode & 07777) | S_IWUSR) != 0)
    return errnoStatus(path);
  return Status::success();
}

Result<QStringList> FileSystem::entries(const QString& folder) const {
  auto host = map_.toHost(folder);
  if (!host.ok()) return host.status();
  DIR* dir = ::opendir(enc(host.value()).constData());
  if (dir == nullptr) return Status::fromErrno(errno == ENOENT ? ENOTDIR : errno, folder);
  QStringList names;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names << QFile::decodeName(entry->d_name);
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return Status::fromErrno(err, folder);
  return names;
}

Status FileSystem::copyFile(const QString& source, const QString& destination) const {
  auto from = map_.toHost(source);
  if (!from.ok()) return from.status();
  QString parent, last;
  splitLast(destination, parent, last);
  Status valid = DriveMap::checkName(last);
  if (!valid.ok()) return valid;
  // An existing destination is found whatever its letter case, as Windows does.
  auto to = map_.toHost(destination);
  if (!to.ok()) return to.status();
  return host::copyFile(from.value(), to.value());
}

Status FileSystem::deleteFile(const QString& path) const {
  auto host = map_.toHost(path);
  if (!host.ok()) return host.status();
  struct stat st;
  if (::lstat(enc(host.value()).constData(), &st) != 0) return errnoStatus(path);
  if (S_ISDIR(st.st_mode)) return Status::error(ErrorCode::PermissionDenied, path);
  if (::unlink(enc(host.value()).constData()) != 0) return errnoStatus(path);
  return Status::success();
}

Status FileSystem::rename(const QString& oldPath, const QString& newPath) const {
  // A drive's root (or a path with no name at all) is no entry of a folder
  // and is never renamed, whatever folder the drive is mapped to.
  QString oldParent, oldLast;
  splitLast(oldPath, oldParent, oldLast);
  if (oldLast.isEmpty()) return Status::error(ErrorCode::PermissionDenied, oldPath);
  auto from = map_.toHost(oldPath);
  if (!from.ok()) return from.status();
  struct stat oldStat;
  if (::lstat(enc(from.value()).constData(), &oldStat) != 0) return errnoStatus(oldPath);
  auto target = hostForCreate(map_, newPath);
  if (!target.ok()) return target.status();
  const QString literal = target.value();
  if (literal == from.value()) return Status::success();
  // Another entry of the new name, whatever its letter case, is never replaced;
  // the same entry under another case is a case-only change.
  auto resolved = map_.toHost(trimSeparators(newPath));
  struct stat newStat;
  if (resolved.ok() && ::lstat(enc(resolved.value()).constData(), &newStat) == 0) {
    const bool sameEntry = (newStat.st_dev == oldStat.st_dev && newStat.st_ino == oldStat.st_ino) ||
                           isCaseOnlyChangeOnFoldingFolder(from.value(), literal);
    if (!sameEntry) return Status::error(ErrorCode::AlreadyExists, newPath);
    // A case-only change of the same entry goes through a temporary name, so
    // that it also works where the file system folds case.
    const QString temp = parentOf(literal) + QStringLiteral("/.kvren-") + QString::number(::getpid()) +
                         QLatin1Char('-') + baseNameOf(literal);
    Status status = host::renameNoReplace(from.value(), temp);
    if (!status.ok()) return status;
    status = host::renameNoReplace(temp, literal);
    if (!status.ok()) host::renameNoReplace(temp, from.value());
    return status;
  }
  return host::renameNoReplace(from.value(), literal);
}

Status FileSystem::makeFolder(const QString& path) const {
  auto host = hostForCreate(map_, path);
  if (!host.ok()) return host.status();
  auto resolved = map_.toHost(trimSeparators(path));
  struct stat st;
  if (resolved.ok() && ::lstat(enc(resolved.value()).constData(), &st) == 0)
    return Status::error(ErrorCode::AlreadyExists, path);
  if (::mkdir(enc(host.value()).constData(), 0777) != 0) {
    return errnoStatus(path);
  }
  return Status::success();
}

Status FileSystem::removeFolder(const QString& path) const {
  auto host = map_.toHost(path);
  if (!host.ok()) return host.status();
  if (::rmdir(enc(host.value()).constData()) != 0) {
    if (errno == ENOENT) return Status::error(ErrorCode::PathNotFound, path);
    return errnoStatus(path);
  }
  return Status::success();
}

Result<QByteArray> FileSystem::readAll(const QString& path) const {
  auto host = map_.toHost(path);
  if (!host.ok()) return host.status();
  const int fd = ::open(enc(host.value()).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errnoStatus(path);
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Status::error(ErrorCode::PermissionDenied, path);
  }
  QByteArray bytes;
  bytes.resize(qsizetype(st.st_size));
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Status::fromErrno(err, path);
    }
    if (n == 0) break;  // shrank meanwhile
    done += n;
  }
  bytes.resize(done);
  ::close(fd);
  return bytes;
}

Status FileSystem::writeAll(const QString& path, const QByteArray& bytes, bool durable) const {
  QString parent, last;
  splitLast(path, parent, last);
  Status valid = DriveMap::checkName(last);
  if (!valid.ok()) return valid;
  auto host = map_.toHost(path);
  if (!host.ok()) return host.status();
  auto created = AtomicFile::create(host.value());
  if (!created.ok()) return created.status();
  std::unique_ptr<AtomicFile> file = std::move(created).value();
  Status status = file->write(bytes);
  if (!status.ok()) return status;
  return file->commit(durable);
}

}  // namespace kavrel
