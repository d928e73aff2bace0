/*
 * Picks a writable folder for the temporary archive, trying the program folder before the cache
 * folder, and translates the choice into a Windows path through the session's drive map.
 */
#include "archive/backup_temp.h"

#include "core/paths.h"
#include "platform/user_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {

namespace {
bool writableFolder(const QString& hostFolder) {
  if (hostFolder.isEmpty() || !QFileInfo(hostFolder).isDir()) return false;
  // Creating a file needs search permission on the folder as well as write permission.
  return ::access(QFile::encodeName(hostFolder).constData(), W_OK | X_OK) == 0;
}
}  // namespace

QString temporaryArchiveHostFolder(Session& session) {
  if (writableFolder(session.programFolder)) return session.programFolder;
  const QString cache = userCacheFolder();
  if (!QFileInfo(cache).isDir()) {
    // Owner only, as cache folders are made: the archive holds the user's files.
    QDir().mkpath(QFileInfo(cache).path());
    // EEXIST is accepted because another process may create the folder after the check;
    // writableFolder below still refuses a non-folder.
    if (::mkdir(QFile::encodeName(cache).constData(), 0700) != 0 && errno != EEXIST)
      throw Failure(Status::fromErrno(errno, cache));
  }
  if (!writableFolder(cache)) fail(ErrorCode::PermissionDenied, cache);
  return cache;
}

QString temporaryArchiveFolder(Session& session) {
  const QString host = temporaryArchiveHostFolder(session);
  const auto windows = session.fs.driveMap().toWindows(host);
  if (!windows) fail(ErrorCode::PathNotFound, host);
  return nrmDir(*windows);
}

}  // namespace kavrel
