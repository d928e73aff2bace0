#include "ui/folder_listing.h"

#include "platform/file_system.h"
#include "platform/host_name.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel::ui {

namespace {

bool hasDrive(const QString& path) {
  return path.size() >= 2 && path[0].isLetter() && path[0].unicode() < 128 && path[1] == QLatin1Char(':');
}

QStringList components(const QString& rest) { return rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts); }

// A folder that cannot be opened: a missing one reads as "path not found",
// the way the platform words it for folders.
Status folderError(int err, const QString& path) {
  if (err == ENOENT || err == ENOTDIR) return Status::error(ErrorCode::PathNotFound, path);
  return Status::fromErrno(err, path);
}

}  // namespace

Result<ResolvedFolder> resolveFolder(const DriveMap& drives, const QString& path, const QString& base) {
  QString full = path.trimmed().isEmpty() ? base : path;
  full.replace(QLatin1Char('/'), QLatin1Char('\\'));
  if (!hasDrive(full)) {
    if (!hasDrive(base)) return Status::error(ErrorCode::PathNotFound, path);
    full = full.startsWith(QLatin1Char('\\')) ? base.left(2) + full : base + QLatin1Char('\\') + full;
  }
  const QChar letter = full[0].toUpper();
  const auto driveFolder = drives.folderOf(letter);
  if (!driveFolder) return Status::error(ErrorCode::DeviceNotReady, path);

  QStringList names;
  for (const QString& name : components(full.mid(2))) {
    if (name == QLatin1String(".")) continue;
    if (name == QLatin1String("..")) {
      if (!names.isEmpty()) names.removeLast();
      continue;
    }
    names << name;
  }
  const QString plain = QString(letter) + QStringLiteral(":\\") + names.join(QLatin1Char('\\'));
  auto host = drives.toHost(plain);
  if (!host.ok()) return host.status();

  struct stat st;
  if (::stat(toHostName(host.value()).constData(), &st) != 0) return folderError(errno, path);
  if (!S_ISDIR(st.st_mode)) return Status::error(ErrorCode::PathNotFound, path);

  // The names as the disk spells them: the host path below the drive's folder.
  QString below = host.value().mid(driveFolder->size());
  ResolvedFolder resolved;
  resolved.chain = below.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  resolved.windowsPath = QString(letter) + QStringLiteral(":\\") + resolved.chain.join(QLatin1Char('\\'));
  resolved.hostPath = host.value();
  return resolved;
}

void sortNames(QStringList& names) {
  // Fold once, sort indices: far fewer case conversions than comparing with
  // Qt::CaseInsensitive inside the sort.
  const qsizetype count = names.size();
  std::vector<QString> folded;
  folded.reserve(count);
  for (const QString& name : names) folded.push_back(name.toCaseFolded());
  std::vector<qsizetype> order(count);
  for (qsizetype i = 0; i < count; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
    const int byFold = folded[a].compare(folded[b]);
    if (byFold != 0) return byFold < 0;
    return names[a] < names[b];
  });
  QStringList sorted;
  sorted.reserve(count);
  for (qsizetype i : order) sorted << names[i];
  names.swap(sorted);
}

Result<FolderListing> listFolder(const QString& hostFolder) {
  const QByteArray encoded = toHostName(hostFolder);
  const int folderFd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return folderError(errno, hostFolder);
  DIR* dir = ::fdopendir(folderFd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(folderFd);
    return folderError(err, hostFolder);
  }
  FolderListing listing;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // A file being written by a copy, split or join is not one to act on.
    if (host::isTemporaryName(name)) continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
      // A link is what it points to; a dangling one is left out.
      struct stat st;
      if (::fstatat(folderFd, name, &st, 0) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    // Only folders and regular files: a pipe or a device in the list would
    // hang or harm the first command that reads it as a file.
    if (type == DT_DIR) listing.folders << fromHostName(name);
    else if (type == DT_REG) listing.files << fromHostName(name);
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return Status::fromErrno(err, hostFolder);
  sortNames(listing.folders);
  sortNames(listing.files);
  return listing;
}

}  // namespace kavrel::ui
