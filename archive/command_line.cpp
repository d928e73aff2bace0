/*
 * Builds the archiver command lines by joining fixed switches and quoted paths; each path goes
 * through quotedPath, so one bad path throws before any line is returned.
 */
#include "archive/command_line.h"

#include "platform/status.h"

namespace kavrel {

QString quotedPath(const QString& path) {
  if (path.contains(QLatin1Char('"'))) fail(ErrorCode::BadFileName, path);
  return QLatin1Char('"') + path + QLatin1Char('"');
}

QString addCommandLine(const QString& archive, const QString& folder, const QStringList& names) {
  QString line = (names.isEmpty() ? QStringLiteral("a -d1 ") : QStringLiteral("a -a1 ")) + quotedPath(archive) +
                 QLatin1Char(' ') + quotedPath(folder);
  for (const QString& name : names) line += QLatin1Char(' ') + quotedPath(name);
  return line;
}

QString unlhaExtractCommandLine(const QString& archive, const QString& target) {
  return QStringLiteral("x -a1 ") + quotedPath(archive) + QLatin1Char(' ') + quotedPath(target);
}

QString unzipExtractCommandLine(const QString& archive, const QString& target) {
  return QStringLiteral("-xs ") + quotedPath(archive) + QLatin1Char(' ') + quotedPath(target);
}

QString unlhaListCommandLine(const QString& archive) { return QStringLiteral("l ") + quotedPath(archive); }

QString unzipListCommandLine(const QString& archive) { return QStringLiteral("-l ") + quotedPath(archive); }

}  // namespace kavrel
