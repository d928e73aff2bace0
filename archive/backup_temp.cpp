#include "archive/backup_temp.h"

#include "core/paths.h"
#include "platform/user_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace kavrel {

namespace {
bool writableFolder(const QString& hostFolder) {
  if (hostFolder.isEmpty() || !QFileInfo(hostFolder).isDir()) return false;
  return ::access(QFile::encodeName(hostFolder).constData(), W_OK | X_OK) == 0;
}
}  // namespace

QString temporaryArchiveHostFolder(Session& session) {
  if (writableFolder(session.programFolder)) return session.programFolder;
  const QString cache = userCacheFolder();
  if (!QDir().mkpath(cache)) fail(ErrorCode::PermissionDenied, cache);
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
