#include "platform/trash.h"

#include "platform/host_name.h"
#include "platform/ini_file.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {

namespace {

QByteArray enc(const QString& path) { return toHostName(path); }

bool lstatOf(const QByteArray& path, struct stat& st) { return ::lstat(path.constData(), &st) == 0; }

// A folder of ours for the trash: made 0700 when missing; an existing one
// must be a real folder (no link) owned by this user.
bool ownFolder(const QByteArray& path) {
  struct stat st;
  if (!lstatOf(path, st)) {
    if (::mkdir(path.constData(), 0700) != 0) return false;
    if (!lstatOf(path, st)) return false;
  }
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The trash folder for entries of the file system device, and the folder
// its .trashinfo paths are relative to (empty: absolute paths).
struct TrashPlace {
  QByteArray folder;
  QByteArray relativeTo;
};

// The top folder of the mount that holds folder (canonical, on device).
QByteArray mountTop(QByteArray folder, dev_t device) {
  while (folder != "/") {
    const qsizetype slash = folder.lastIndexOf('/');
    const QByteArray parent = slash <= 0 ? QByteArray("/") : folder.left(slash);
    struct stat st;
    if (::stat(parent.constData(), &st) != 0 || st.st_dev != device) break;
    folder = parent;
  }
  return folder;
}

std::optional<TrashPlace> trashFor(const QByteArray& parentFolder, dev_t device) {
  // The home trash when it lives on the same file system (its nearest
  // existing folder tells).
  const QByteArray home = enc(homeTrashFolder());
  QByteArray probe = home;
  struct stat st;
  while (!probe.isEmpty() && ::stat(probe.constData(), &st) != 0) probe = probe.left(probe.lastIndexOf('/'));
  if (!probe.isEmpty() && st.st_dev == device) {
    if (!QDir().mkpath(fromHostName(home))) return std::nullopt;
    ::chmod(home.constData(), 0700);
    return TrashPlace{home, {}};
  }
  const QByteArray top = mountTop(parentFolder, device);
  const QByteArray topSlash = top == "/" ? top : top + '/';
  const QByteArray uid = QByteArray::number(qulonglong(::getuid()));
  // $topdir/.Trash/$uid, where the administrator made a shared .Trash.
  const QByteArray shared = topSlash + ".Trash";
  if (lstatOf(shared, st) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && ownFolder(shared + '/' + uid))
    return TrashPlace{shared + '/' + uid, top};
  const QByteArray own = topSlash + ".Trash-" + uid;
  if (ownFolder(own)) return TrashPlace{own, top};
  return std::nullopt;
}

QByteArray trashInfo(const QByteArray& originalPath, const TrashPlace& place) {
  QByteArray path = originalPath;
  if (!place.relativeTo.isEmpty() && place.relativeTo != "/") path = path.mid(place.relativeTo.size() + 1);
  else if (place.relativeTo == "/") path = path.mid(1);
  return "[Trash Info]\nPath=" + path.toPercentEncoding("/") + "\nDeletionDate=" +
         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + "\n";
}

}  // namespace

QString homeTrashFolder() {
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (dataHome.isEmpty()) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
  return dataHome + QStringLiteral("/Trash");
}

bool trashSwitchedOn(const QString& iniPath) {
  const auto use = IniFile(iniPath).value(QStringLiteral("Trash"), QStringLiteral("use"));
  if (!use) return true;
  bool number = false;
  const double value = use->trimmed().toDouble(&number);
  return !number || value != 0.0;
}

Result<TrashOutcome> moveToTrash(const QString& hostPath) {
  QByteArray path = enc(hostPath);
  while (path.size() > 1 && path.endsWith('/')) path.chop(1);
  struct stat entry;
  if (!lstatOf(path, entry)) return Status::fromErrno(errno, hostPath);
  const qsizetype slash = path.lastIndexOf('/');
  const QByteArray name = path.mid(slash + 1);
  char resolved[PATH_MAX];
  if (::realpath((slash <= 0 ? QByteArray("/") : path.left(slash)).constData(), resolved) == nullptr)
    return Status::fromErrno(errno, hostPath);
  const QByteArray parent = resolved;
  struct stat parentStat;
  if (::stat(parent.constData(), &parentStat) != 0) return Status::fromErrno(errno, hostPath);
  // A mount point cannot be renamed into a trash.
  if (entry.st_dev != parentStat.st_dev) return TrashOutcome::NoTrash;
  const QByteArray original = (parent == "/" ? parent : parent + '/') + name;

  const auto place = trashFor(parent, parentStat.st_dev);
  if (!place) return TrashOutcome::NoTrash;
  const QByteArray files = place->folder + "/files", info = place->folder + "/info";
  if (!ownFolder(files) || !ownFolder(info)) return TrashOutcome::NoTrash;
  // A folder that holds the trash (the home folder, for one) cannot go into
  // it, and is not deleted for good instead either: refused.
  if (original == place->folder || place->folder.startsWith(original + '/'))
    return Status::error(ErrorCode::PermissionDenied, hostPath);
  // What is already in the trash goes for good.
  if (original.startsWith(place->folder + '/')) return TrashOutcome::NoTrash;

  // The .trashinfo file, made exclusively, reserves the name.
  for (int attempt = 1; attempt < 10000; ++attempt) {
    const QByteArray trashedName = attempt == 1 ? name : name + '.' + QByteArray::number(attempt);
    const QByteArray infoPath = info + '/' + trashedName + ".trashinfo";
    const QByteArray target = files + '/' + trashedName;
    struct stat st;
    if (lstatOf(target, st)) continue;
    const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return TrashOutcome::NoTrash;
    }
    const QByteArray text = trashInfo(original, *place);
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
      ::unlink(infoPath.constData());
      return Status::error(ErrorCode::IoError, hostPath);
    }
    int moved = ::renameat2(AT_FDCWD, path.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) moved = ::rename(path.constData(), target.constData());
    if (moved != 0) {
      const int err = errno;
      ::unlink(infoPath.constData());
      if (err == EEXIST) continue;
      if (err == EXDEV || err == EBUSY) return TrashOutcome::NoTrash;
      return Status::fromErrno(err, hostPath);
    }
    return TrashOutcome::Trashed;
  }
  return TrashOutcome::NoTrash;
}

}  // namespace kavrel
