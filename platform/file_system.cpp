#include "platform/file_system.h"

#include "platform/host_name.h"
#include "platform/work_watch.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kavrel {

namespace {

QByteArray enc(const QString& path) { return toHostName(path); }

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

Status copyBytes(int in, int out, int64_t expected, const QString& detail) {
  // A watched copy goes in chunks short enough to stop within a moment.
  const WorkWatch* watch = workWatch;
  const size_t chunk = watch != nullptr ? size_t(2) << 20 : size_t(1) << 30;
  auto stopped = [&](ssize_t bytes) {
    if (watch == nullptr) return false;
    if (watch->moved) watch->moved(bytes);
    return watch->stopAsked();
  };
  // The kernel copies without a trip through user space where it can. The
  // copy is of the length the file had when opened (expected): once that is
  // copied no call is spent to find the end.
  int64_t copied = 0;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
    if (n == 0) return Status::success();
    if (n > 0) {
      if (stopped(n)) return Status::error(ErrorCode::IoError, detail);
      copied += n;
      if (copied == expected) return Status::success();
      continue;
    }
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
    if (stopped(n)) return Status::error(ErrorCode::IoError, detail);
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
  if (!committed_ && !tempName_.empty()) ::unlinkat(dirFd_, tempName_.c_str(), 0);
}

namespace {

const QByteArray kTempMark = ".kvtmp-";
const QByteArray kRenameMark = ".kvren-";

// The recognisable name of a temporary beside hostPath: "." + its name +
// ".kvtmp-" + our process id + "-" + suffix. The process id tells a later
// run whether the temporary's writer is still alive.
QByteArray temporaryName(const QString& hostPath, const QByteArray& suffix) {
  return enc(parentOf(hostPath)) + "/." + enc(baseNameOf(hostPath)) + kTempMark + QByteArray::number(::getpid()) +
         '-' + suffix;
}

// A name for a temporary file beside hostPath that no other entry has now.
QByteArray uniqueTempName(const QString& hostPath) {
  static std::atomic<unsigned> counter{0};
  return temporaryName(hostPath, 'n' + QByteArray::number(++counter));
}

bool processIsAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The process id in a temporary's name after its mark, or 0.
pid_t writerOf(const QByteArray& name, qsizetype markEnd) {
  const qsizetype dash = name.indexOf('-', markEnd);
  if (dash <= markEnd) return 0;
  bool ok = false;
  const long pid = name.mid(markEnd, dash - markEnd).toLong(&ok);
  return ok ? pid_t(pid) : 0;
}

std::mutex cleanedMutex;
std::set<QByteArray>& cleanedFolders() {
  static std::set<QByteArray> folders;
  return folders;
}

}  // namespace

namespace host {

bool isTemporaryName(const char* name) {
  if (name[0] != '.') return false;
  const QByteArray text(name);
  const qsizetype mark = text.lastIndexOf(kTempMark);
  return mark > 0 && writerOf(text, mark + kTempMark.size()) != 0;
}

void forgetCleanedFolders() {
  std::lock_guard lock(cleanedMutex);
  cleanedFolders().clear();
}

void removeStaleTemporaries(const QString& hostFolder) {
  const QByteArray folder = enc(hostFolder);
  {
    std::lock_guard lock(cleanedMutex);
    if (!cleanedFolders().insert(folder).second) return;
  }
  const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return;
  }
  std::vector<QByteArray> stale;
  std::vector<std::pair<QByteArray, QByteArray>> interrupted;  // renames to finish
  while (dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (!name.startsWith('.')) continue;
    if (const qsizetype mark = name.lastIndexOf(kTempMark); mark > 0) {
      const pid_t pid = writerOf(name, mark + kTempMark.size());
      if (pid != 0 && !processIsAlive(pid)) stale.push_back(name);
    } else if (name.startsWith(kRenameMark)) {
      // ".kvren-" + pid + "-" + new name: a change of letter case that was
      // cut off between its two renames; the entry takes its new name.
      const qsizetype markEnd = kRenameMark.size();
      const pid_t pid = writerOf(name, markEnd);
      if (pid != 0 && !processIsAlive(pid))
        interrupted.emplace_back(name, name.mid(name.indexOf('-', markEnd) + 1));
    }
  }
  for (const QByteArray& name : stale) ::unlinkat(dirFd, name.constData(), 0);
  for (const auto& [from, to] : interrupted)
    if (!to.isEmpty()) ::renameat2(dirFd, from.constData(), dirFd, to.constData(), RENAME_NOREPLACE);
  ::closedir(dir);
}

Result<int> createNamedTemporary(const QString& hostPath, QString& tempPath) {
  QByteArray pattern = temporaryName(hostPath, "XXXXXX");
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return Status::fromErrno(errno == ENOENT ? ENOTDIR : errno, hostPath);
  tempPath = fromHostName(pattern);
  // The final file gets the usual mode of a new file unless told otherwise.
  ::fchmod(fd, 0666 & ~processUmask());
  return fd;
}

}  // namespace host

Result<std::unique_ptr<AtomicFile>> AtomicFile::create(const QString& hostPath) {
  struct stat st;
  if (statPath(hostPath, st) && (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0))
    return Status::error(ErrorCode::PermissionDenied, hostPath);
  return createNew(hostPath);
}

Result<std::unique_ptr<AtomicFile>> AtomicFile::createNew(const QString& hostPath) {
  const QString folder = parentOf(hostPath);
  host::removeStaleTemporaries(folder);
  // An unnamed file in the folder, given a name only when complete: a kill
  // before then leaves nothing behind. File systems without unnamed files
  // take the named temporary below.
  const int fd = ::open(enc(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) return std::unique_ptr<AtomicFile>(new AtomicFile(fd, hostPath, QString()));
  if (errno == ENOENT || errno == ENOTDIR) return Status::fromErrno(ENOTDIR, hostPath);
  QString tempPath;
  auto named = host::createNamedTemporary(hostPath, tempPath);
  if (!named.ok()) return named.status();
  return std::unique_ptr<AtomicFile>(new AtomicFile(named.value(), hostPath, tempPath));
}

namespace {

bool procFdAvailable() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

// Links the unnamed file fd as name in dirFd; never replaces.
int linkUnnamedAt(int fd, int dirFd, const char* name) {
  if (::linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return -1;
  // Without the capability AT_EMPTY_PATH asks for, through /proc.
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, self, dirFd, name, AT_SYMLINK_FOLLOW);
}

}  // namespace

Result<std::unique_ptr<AtomicFile>> AtomicFile::createAt(int dirFd, const std::string& name, uint32_t mode,
                                                         bool replace) {
  const mode_t bits = static_cast<mode_t>(mode & 07777);
  int fd = -1;
  // An unnamed file, linked when complete (linkat never replaces, and a
  // link is never followed at the final name). Replacing takes a named
  // temporary and a rename.
  if (!replace && procFdAvailable()) fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, bits);
  std::string tempName;
  if (fd < 0) {
    static std::atomic<unsigned> counter{0};
    const std::string prefix = "." + name.substr(0, 180) + kTempMark.toStdString() + std::to_string(::getpid()) + "-a";
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
      tempName = prefix + std::to_string(++counter);
      fd = ::openat(dirFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return Status::fromErrno(errno, fromHostName(QByteArray::fromStdString(name)));
  }
  std::unique_ptr<AtomicFile> file(new AtomicFile(fd, fromHostName(QByteArray::fromStdString(name)), QString()));
  file->dirFd_ = dirFd;
  file->name_ = name;
  file->tempName_ = tempName;
  file->replace_ = replace;
  return file;
}

Status AtomicFile::commitAt(bool durable) {
  const QString& detail = finalPath_;
  if (tempName_.empty()) {
    if (linkUnnamedAt(fd_, dirFd_, name_.c_str()) != 0) return errnoStatus(detail);
    committed_ = true;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      const int err = errno;
      ::unlinkat(dirFd_, name_.c_str(), 0);
      errno = err;
      return errnoStatus(detail);
    }
  } else {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return errnoStatus(detail);
    int rc = replace_ ? ::renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str())
                      : ::renameat2(dirFd_, tempName_.c_str(), dirFd_, name_.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && !replace_ && errno == EINVAL) {
      // No RENAME_NOREPLACE here: a second link fails on an existing name.
      rc = ::linkat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str(), 0);
      if (rc == 0) {
        ::unlinkat(dirFd_, tempName_.c_str(), 0);
      } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
        // Nor links (FAT): look, then rename.
        struct stat st;
        if (::fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
          errno = EEXIST;
        else
          rc = ::renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str());
      }
    }
    if (rc != 0) return errnoStatus(detail);
    committed_ = true;
    if (hasTime_) {
      struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(mtime_ / 1000000000), long(mtime_ % 1000000000)}};
      if (times[1].tv_nsec < 0) {
        times[1].tv_nsec += 1000000000;
        times[1].tv_sec -= 1;
      }
      ::utimensat(dirFd_, name_.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
  }
  if (durable && ::fsync(dirFd_) != 0) return errnoStatus(detail);
  return Status::success();
}

Status AtomicFile::commitUnnamed(bool durable) {
  Status linked = host::nameUnnamedFile(fd_, finalPath_);
  if (!linked.ok()) return linked;
  committed_ = true;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return errnoStatus(finalPath_);
  if (durable) return host::fsyncFolderOf(finalPath_);
  return Status::success();
}

namespace host {

Result<int> openUnnamedFile(const QString& hostPath) {
  const int fd = ::open(enc(parentOf(hostPath)).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return Status::fromErrno(errno == ENOENT ? ENOTDIR : errno, hostPath);
  return fd;
}

Status nameUnnamedFile(int fd, const QString& finalPath) {
  const QByteArray finalName = enc(finalPath);
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
  auto linkTo = [&](const QByteArray& name) {
    if (::linkat(fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return -1;
    // Without the capability AT_EMPTY_PATH asks for, through /proc.
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW);
  };
  int rc = linkTo(finalName);
  if (rc != 0 && errno == EEXIST) {
    // A file to replace: named for the moment of the rename only.
    const QByteArray temp = uniqueTempName(finalPath);
    rc = linkTo(temp);
    if (rc == 0 && ::rename(temp.constData(), finalName.constData()) != 0) {
      const int err = errno;
      ::unlink(temp.constData());
      errno = err;
      rc = -1;
    }
  }
  if (rc != 0) return errnoStatus(finalPath);
  return Status::success();
}

}  // namespace host

Status AtomicFile::write(const char* data, int64_t size) { return writeFully(fd_, data, size, finalPath_); }

Status AtomicFile::setTimeAndMode(FileTime mtime, uint32_t mode) {
  // A file system that keeps no permission bits (FAT and many FUSE ones)
  // refuses the change; the copy is no less complete for it.
  if (::fchmod(fd_, static_cast<mode_t>(mode & 07777)) != 0 && errno != EPERM && errno != ENOSYS &&
      errno != EOPNOTSUPP)
    return errnoStatus(finalPath_);
  return setTime(mtime);
}

Status AtomicFile::setTime(FileTime mtime) {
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
  if (dirFd_ >= 0) return commitAt(durable);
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

QString notCopyableReason(NotCopyable kind) {
  switch (kind) {
    case NotCopyable::Pipe: return QStringLiteral("a named pipe, never opened");
    case NotCopyable::Socket: return QStringLiteral("a socket, never opened");
    case NotCopyable::Device: return QStringLiteral("a device, never opened");
    case NotCopyable::DanglingLink: return QStringLiteral("a link that leads nowhere");
    case NotCopyable::LinkLoop: return QStringLiteral("a link loop");
  }
  return QString();
}

// ---------------------------------------------------------------- host forms

namespace host {

std::optional<NotCopyable> whyNotCopyable(const QString& hostPath) {
  struct stat st;
  const QByteArray path = enc(hostPath);
  if (::stat(path.constData(), &st) != 0) {
    if (errno == ELOOP) return NotCopyable::LinkLoop;
    if (errno == ENOENT && ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) return NotCopyable::DanglingLink;
    return std::nullopt;  // nothing there: the caller's own error
  }
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return std::nullopt;
  if (S_ISFIFO(st.st_mode)) return NotCopyable::Pipe;
  if (S_ISSOCK(st.st_mode)) return NotCopyable::Socket;
  return NotCopyable::Device;
}

namespace {

// openRegularFile, also giving the file's status. listedAsFile: the caller's
// folder listing said it is a regular file, which spares the look before the
// open (the open still waits for nothing and the status is checked after it).
Result<int> openRegular(const QString& hostPath, std::optional<NotCopyable>* notCopyable, struct stat& st,
                        bool listedAsFile) {
  if (notCopyable != nullptr) *notCopyable = std::nullopt;
  if (!listedAsFile) {
    const std::optional<NotCopyable> why = whyNotCopyable(hostPath);
    if (notCopyable != nullptr) *notCopyable = why;
    if (why) return Status::error(ErrorCode::PermissionDenied, hostPath);
  }
  // Opened without waiting and checked again: what was a file a moment ago
  // may be a pipe now. O_NONBLOCK means nothing to a regular file's reads.
  const int fd = ::open(enc(hostPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errnoStatus(hostPath);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    const bool folder = S_ISDIR(st.st_mode);
    const bool regular = S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular && !folder && notCopyable != nullptr) *notCopyable = NotCopyable::Device;
    return regular ? Status::fromErrno(err, hostPath) : Status::error(ErrorCode::PermissionDenied, hostPath);
  }
  return fd;
}

}  // namespace

Result<int> openRegularFile(const QString& hostPath, std::optional<NotCopyable>* notCopyable) {
  struct stat st;
  return openRegular(hostPath, notCopyable, st, false);
}

Status copyFile(const QString& source, const QString& destination, bool syncFile) {
  return copyListedFile(source, destination, syncFile, false);
}

Status copyListedFile(const QString& source, const QString& destination, bool syncFile, bool listedAsFile,
                      bool destinationIsNew) {
  struct stat st;
  auto opened = openRegular(source, nullptr, st, listedAsFile);
  if (!opened.ok()) return opened.status();
  const int in = opened.value();
  auto created = destinationIsNew ? AtomicFile::createNew(destination) : AtomicFile::create(destination);
  if (!created.ok()) {
    ::close(in);
    return created.status();
  }
  std::unique_ptr<AtomicFile> out = std::move(created).value();
  Status status = copyBytes(in, out->fd(), int64_t(st.st_size), destination);
  ::close(in);
  if (!status.ok()) return status;
  status = out->setTimeAndMode(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, st.st_mode);
  if (!status.ok()) return status;
  if (syncFile && ::fsync(out->fd()) != 0) return errnoStatus(destination);
  return out->commit();
}

namespace {

bool isTwoSecondFileSystemName(const QByteArray& name) {
  static const QByteArray names[] = {"vfat", "msdos", "fat", "umsdos", "exfat", "fusefat", "exfat-fuse", "fat32"};
  for (const QByteArray& known : names)
    if (name == known) return true;
  return false;
}

// For a FUSE file system: its subtype ("fuse.fusefat" gives "fusefat") from
// the mount table line of the device.
bool fuseMountKeepsTwoSecondTimes(dev_t device) {
  QFile table(QStringLiteral("/proc/self/mountinfo"));
  if (!table.open(QIODevice::ReadOnly)) return false;
  const QByteArray wanted = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 3 || fields[2] != wanted) continue;
    const qsizetype separator = fields.indexOf("-");
    if (separator < 0 || separator + 1 >= fields.size()) return false;
    const QByteArray type = fields[separator + 1];
    const qsizetype dot = type.indexOf('.');
    return dot > 0 && isTwoSecondFileSystemName(type.mid(dot + 1));
  }
  return false;
}

}  // namespace

bool syncsWholeFileSystem(const QString& hostPath) {
  constexpr long kFuseMagic = 0x65735546;
  struct statfs fs;
  return ::statfs(enc(hostPath).constData(), &fs) == 0 && fs.f_type != kFuseMagic;
}

bool keepsTwoSecondTimes(const QString& hostPath) {
  constexpr long kMsdosMagic = 0x4d44;
  constexpr long kExfatMagic = 0x2011BAB0;
  constexpr long kFuseMagic = 0x65735546;
  struct statfs fs;
  struct stat st;
  const QByteArray path = enc(hostPath);
  if (::statfs(path.constData(), &fs) != 0 || ::stat(path.constData(), &st) != 0) return false;
  if (fs.f_type == kMsdosMagic || fs.f_type == kExfatMagic) return true;
  if (fs.f_type != kFuseMagic) return false;
  static std::mutex mutex;
  static std::map<dev_t, bool> known;
  std::lock_guard lock(mutex);
  const auto it = known.find(st.st_dev);
  if (it != known.end()) return it->second;
  return known[st.st_dev] = fuseMountKeepsTwoSecondTimes(st.st_dev);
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
    names << fromHostName(entry->d_name);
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
  auto opened = host::openRegularFile(host.value());
  if (!opened.ok()) return Status::error(opened.status().code(), path);
  const int fd = opened.value();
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
