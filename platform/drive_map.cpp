/*
 * Turns Windows path texts into host paths and back through a table of drive letters and host
 * folders. The table is filled from built-in defaults, with an ini file laid over them, or from a
 * caller's table. Lookups by letter go through folderOf, the one place where a mounted removable
 * volume can stand in for A:. Nothing found on disk is kept, so the same path can resolve
 * differently once entries appear, vanish or get mounted. The name checks use neither the table
 * nor the disk.
 */
#include "platform/drive_map.h"

#include "platform/case_rule.h"
#include "platform/host_name.h"
#include "platform/ini_file.h"
#include "platform/user_paths.h"

#include <QDir>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {

namespace {

DriveMap::Table defaultTable() {
  return {{QLatin1Char('A'), QStringLiteral("/media/floppy0")}, {QLatin1Char('C'), QStringLiteral("/")}};
}

// isLetter alone would also accept letters such as "é"; the bound keeps drives to ASCII.
bool isDriveLetter(QChar c) { return c.isLetter() && c.unicode() < 128; }

// "X:" at the start of a path.
bool hasDrive(const QString& path) { return path.size() >= 2 && isDriveLetter(path[0]) && path[1] == QLatin1Char(':'); }

// A lone "/" stays, while "/mnt/d/" becomes "/mnt/d"; toWindows appends its own slash when it
// compares, so a stored one would spoil the match.
QString stripTrailingSlashes(QString folder) {
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  return folder;
}

// The entry of folder whose name equals name ignoring case, or name itself.
QString resolveComponent(const QString& folder, const QString& name) {
  const QString exact = (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + name;
  struct stat st;
  // lstat does not follow links, so a link that leads nowhere still counts as an exact match.
  if (::lstat(toHostName(exact).constData(), &st) == 0) return name;
  DIR* dir = ::opendir(toHostName(folder).constData());
  // A folder that is missing or unreadable is no error here; the name passes through unchanged.
  if (dir == nullptr) return name;
  QString found = name;
  while (dirent* entry = ::readdir(dir)) {
    const QString candidate = fromHostName(entry->d_name);
    if (candidate == QLatin1String(".") || candidate == QLatin1String("..")) continue;
    // If a folder holds both "Readme" and "README", a request for "readme" gets whichever readdir
    // lists first, and that order is not defined.
    if (sameIgnoringCase(candidate, name)) {
      found = candidate;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

const QStringList& reservedDeviceNames() {
  static const QStringList names = {
      QStringLiteral("CON"),  QStringLiteral("PRN"),  QStringLiteral("AUX"),  QStringLiteral("NUL"),
      QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4"),
      QStringLiteral("COM5"), QStringLiteral("COM6"), QStringLiteral("COM7"), QStringLiteral("COM8"),
      QStringLiteral("COM9"), QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("LPT3"),
      QStringLiteral("LPT4"), QStringLiteral("LPT5"), QStringLiteral("LPT6"), QStringLiteral("LPT7"),
      QStringLiteral("LPT8"), QStringLiteral("LPT9")};
  return names;
}

}  // namespace

DriveMap::DriveMap() : table_(defaultTable()) {}

// Adds no defaults: only the letters given are mapped, and automaticA_ stays false until
// fromIniFile sets it.
DriveMap::DriveMap(Table table) {
  for (auto& [letter, folder] : table) table_[letter.toUpper()] = stripTrailingSlashes(folder);
}

DriveMap DriveMap::fromUserSettings() { return fromIniFile(userSettingsPath()); }

DriveMap DriveMap::fromIniFile(const QString& iniPath) {
  Table table = defaultTable();
  bool mapsA = false;
  if (QFileInfo::exists(iniPath)) {
    const IniFile settings(iniPath);
    const QString section = QStringLiteral("Drives");
    for (const QString& key : settings.keys(section)) {
      const QString folder = settings.value(section, key).value_or(QString());
      // An entry with a longer key or a folder that is not absolute is skipped, which leaves the
      // default for that letter in force.
      if (key.size() == 1 && isDriveLetter(key[0]) && folder.startsWith(QLatin1Char('/'))) {
        table[key[0].toUpper()] = folder;
        // Set only for an accepted entry, so naming the default folder for A: by hand also turns
        // the volume search off.
        mapsA = mapsA || key[0].toUpper() == QLatin1Char('A');
      }
    }
  }
  DriveMap map(table);
  map.automaticA_ = !mapsA;
  return map;
}

QString DriveMap::driveAHint() const {
  // isReady has already tried the removable volume through folderOf, so a hint is given only when
  // that did not help either.
  if (!automaticA_ || isReady(QLatin1Char('A'))) return QString();
  return chooseDriveA(removableSearch_).logLine;
}

QStringList DriveMap::drives() const {
  QStringList out;
  for (const auto& entry : table_) out << QString(entry.first.toLower()) + QLatin1Char(':');
  return out;
}

std::optional<QString> DriveMap::folderOf(QChar letter) const {
  const auto it = table_.find(letter.toUpper());
  if (it == table_.end()) return std::nullopt;
  // An existing default folder wins over a volume. When no volume is chosen, the table's folder is
  // still returned, so A: stays mapped though not ready.
  if (automaticA_ && it->first == QLatin1Char('A') && !QFileInfo::exists(it->second))
    if (auto volume = chooseDriveA(removableSearch_).folder) return volume;
  return it->second;
}

bool DriveMap::isReady(QChar letter) const {
  const auto folder = folderOf(letter);
  if (!folder) return false;
  const QByteArray host = toHostName(*folder);
  struct stat st;
  // A folder needs the execute bit as well as the read bit: listing takes one, reaching its
  // entries the other.
  return ::stat(host.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(host.constData(), R_OK | X_OK) == 0;
}

Result<QString> DriveMap::toHost(const QString& windowsPath) const {
  // Must come before the test for a single leading backslash, which would otherwise read the
  // server name as a folder of the current drive.
  if (windowsPath.startsWith(QStringLiteral("\\\\")))
    return Status::error(ErrorCode::PathNotFound, windowsPath);
  QString base;
  QString rest;
  if (hasDrive(windowsPath)) {
    const auto folder = folderOf(windowsPath[0]);
    if (!folder) return Status::error(ErrorCode::DeviceNotReady, windowsPath);
    base = *folder;
    // "C:a.txt" and "C:\a.txt" give the same result, since both start at the drive's folder; no
    // working folder is kept per drive.
    rest = windowsPath.mid(2);
  } else if (windowsPath.startsWith(QLatin1Char('\\'))) {
    // Root of the current drive: the drive of the working folder.
    const auto win = toWindows(QDir::currentPath());
    // The letter comes from the table, so folderOf has a value to dereference.
    base = win ? *folderOf((*win)[0]) : QStringLiteral("/");
    rest = windowsPath;
  } else {
    base = QDir::currentPath();
    rest = windowsPath;
  }
  QString host = base;
  const QStringList parts = rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  // Most paths name what exists under the very names given: one lookup of the
  // whole path, or of its parent for something about to be made, then finds
  // what the walk below would find, component after component.
  if (!parts.contains(QStringLiteral(".")) && !parts.contains(QStringLiteral(".."))) {
    QString exact = base;
    for (const QString& part : parts) exact = (exact.endsWith(QLatin1Char('/')) ? exact : exact + QLatin1Char('/')) + part;
    struct stat st;
    if (::lstat(toHostName(exact).constData(), &st) == 0) return exact;
    if (!parts.isEmpty()) {
      const qsizetype slash = exact.lastIndexOf(QLatin1Char('/'));
      const QString parent = slash <= 0 ? QStringLiteral("/") : exact.left(slash);
      // A parent that is itself a link fails the S_ISDIR test after lstat and is left to the walk
      // below.
      if (parent.size() >= base.size() && ::lstat(toHostName(parent).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return (parent.endsWith(QLatin1Char('/')) ? parent : parent + QLatin1Char('/')) + resolveComponent(parent, parts.last());
    }
  }
  // Each part is looked up in the folder resolved so far. With C: at "/" and only "/tmp" on disk,
  // "C:\TMP\New\a.txt" becomes "/tmp/New/a.txt": "TMP" matches, the rest is kept as given.
  for (const QString& part : parts) {
    if (part == QLatin1String(".")) continue;
    // Works on the text. With base "/mnt/d", "a\..\..\b" goes to "/mnt/d/a", back to "/mnt/d",
    // stays there, and ends as "/mnt/d/b".
    if (part == QLatin1String("..")) {
      // Never above the drive's folder.
      if (host.size() > base.size()) host = QFileInfo(host).path();
      continue;
    }
    const QString name = resolveComponent(host, part);
    host = (host.endsWith(QLatin1Char('/')) ? host : host + QLatin1Char('/')) + name;
  }
  return host;
}

std::optional<QString> DriveMap::toWindows(const QString& hostPath) const {
  // The prefix tests below compare text, so dot segments and doubled slashes have to go first;
  // links are not resolved.
  const QString path = QDir::cleanPath(QFileInfo(hostPath).isRelative() ? QDir::current().absoluteFilePath(hostPath)
                                                                          : hostPath);
  std::optional<QChar> best;
  qsizetype bestLength = -1;
  for (const auto& [letter, folder] : table_) {
    // The added slash keeps "/mnt/data" out of a drive at "/mnt/d". The root needs its own case,
    // as "/" plus a slash would match nothing.
    const bool contains = folder == QLatin1String("/") || path == folder ||
                          path.startsWith(folder + QLatin1Char('/'));
    // With C: at "/" and D: at "/mnt/d", "/mnt/d/a.txt" matches both and D: wins, 6 against 1. For
    // equal folders the earlier letter stays.
    if (contains && folder.size() > bestLength) {
      best = letter;
      bestLength = folder.size();
    }
  }
  if (!best) return std::nullopt;
  const QString folder = *folderOf(*best);
  // The root is itself the separator, so one character is dropped; other folders lose their length
  // plus the slash. A path equal to the folder leaves an empty rest, giving "D:\".
  QString rest = folder == QLatin1String("/") ? path.mid(1) : path.mid(folder.size() + 1);
  rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
  return QString(best->toUpper()) + QStringLiteral(":\\") + rest;
}

Status DriveMap::checkName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return Status::error(ErrorCode::BadFileName, name);
  for (const QChar c : name) {
    if (c.unicode() < 32 || QStringLiteral(":<>\"|?*/\\").contains(c))
      return Status::error(ErrorCode::BadFileName, name);
  }
  if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
    return Status::error(ErrorCode::BadFileName, name);
  // Windows reserves a device name whatever extension follows, so "con.tar.gz" and "NUL .txt" are
  // refused, while "CONSOLE" passes.
  const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed();
  for (const QString& reserved : reservedDeviceNames()) {
    if (QString::compare(stem, reserved, Qt::CaseInsensitive) == 0)
      return Status::error(ErrorCode::BadFileName, name);
  }
  return Status::success();
}

Status DriveMap::checkPath(const QString& windowsPath) {
  // The drive's colon is cut off first because checkName refuses colons; one further on still
  // fails.
  const QString rest = hasDrive(windowsPath) ? windowsPath.mid(2) : windowsPath;
  // Empty parts are skipped, so "C:\" and doubled separators pass, but "." and ".." are refused
  // here although toHost accepts them.
  for (const QString& part : rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
    Status status = checkName(part);
    if (!status.ok()) return status;
  }
  return Status::success();
}

}  // namespace kavrel
