/*
 * Finds the removable volumes mounted for the current user and picks one to serve as drive A:.
 * forThisUser() supplies the folders to look in and the mount table to read, removableVolumes()
 * filters that table, and chooseDriveA() turns the list into either a folder or a line for the
 * log. Both searches take their places from the RemovableSearch passed in, so other folders and
 * another table can be used.
 */
#include "platform/removable_drive.h"

#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace kavrel {

namespace {

// The mount table writes space, tab, newline and backslash as \ooo.
QString unescapeMountPath(const QByteArray& field) {
  QByteArray out;
  for (qsizetype i = 0; i < field.size(); ++i) {
    // A full escape needs three octal digits after the backslash: "\040" gives 0*64 + 4*8 + 0 =
    // 32, a space. Anything else is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      bool good = true;
      int value = 0;
      for (int k = 1; k <= 3 && good; ++k) {
        const char c = field[i + k];
        good = c >= '0' && c <= '7';
        value = value * 8 + (c - '0');
      }
      if (good) {
        out += char(value);
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  // Decoded after all bytes are in place, so that a multibyte character is not split.
  return QFile::decodeName(out);
}

QString userName() {
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr)
    return QFile::decodeName(entry->pw_name);
  return qEnvironmentVariable("USER");
}

}  // namespace

RemovableSearch RemovableSearch::forThisUser() {
  const QString user = userName();
  return {{QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user},
          QStringLiteral("/proc/self/mountinfo")};
}

QStringList removableVolumes(const RemovableSearch& search) {
  QStringList found;
  QFile table(search.mountTable);
  // An unreadable table gives an empty list, which chooseDriveA() reports as no disk mounted.
  if (!table.open(QIODevice::ReadOnly)) return found;
  for (const QByteArray& line : table.readAll().split('\n')) {
    // id, parent id, major:minor, root, mount point, ...
    const QList<QByteArray> fields = line.split(' ');
    // Also skips the empty piece after the table's last newline.
    if (fields.size() < 5) continue;
    const QString point = unescapeMountPath(fields[4]);
    const QString parent = QFileInfo(point).path();
    // The parent must equal a root: with root /media/me, /media/me/USB counts and
    // /media/me/USB/sub does not. A point mounted over twice has two lines in the table; without
    // the duplicate check one disk would look like several.
    if (search.roots.contains(parent) && QFileInfo(point).isDir() && !found.contains(point)) found << point;
  }
  found.sort();
  return found;
}

DriveAChoice chooseDriveA(const RemovableSearch& search) {
  const QStringList volumes = removableVolumes(search);
  if (volumes.size() == 1) return {volumes.front(), QString()};
  const QString how = QStringLiteral("To use another disk as A:, map it in the settings file: section [Drives], A=<folder>.");
  if (volumes.isEmpty())
    return {std::nullopt, QStringLiteral("No removable disk is mounted in ") + search.roots.join(QStringLiteral(" or ")) +
                              QStringLiteral(". ") + how};
  return {std::nullopt, QStringLiteral("Several removable disks are mounted (") + volumes.join(QStringLiteral(", ")) +
                            QStringLiteral("). ") + how};
}

}  // namespace kavrel
