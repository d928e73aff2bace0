// drive_map.h: Windows paths over a POSIX file system.
//
// The system keeps every path as a Windows path text ("C:\tmp\a.txt"). This
// unit maps drive letters to host folders and translates at the moment a file
// is touched:
//  - toHost: the drive's folder + the rest with "\" as "/"; each component is
//    looked up exactly first, then case-insensitively (first match in the
//    folder), else used as given (for creation). No drive: relative to the
//    process's working folder. UNC paths fail with PathNotFound; an unmapped
//    drive fails with DeviceNotReady.
//  - toWindows: the longest mapped folder containing a host path gives the
//    letter.
// Defaults: C: -> "/" and A: -> "/media/floppy0"; the settings section
// "Drives" (key = letter, value = host folder) overrides and adds letters.
// The map is only read from the store, never written. When the store maps
// no A: and /media/floppy0 does not exist, A: is the one removable volume the
// desktop has mounted, looked up at each use (platform/removable_drive.h).
#pragma once

#include "platform/removable_drive.h"
#include "platform/status.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace kavrel {

class DriveMap {
 public:
  // Letters are upper case 'A'..'Z'; folders are absolute host paths.
  using Table = std::map<QChar, QString>;

  DriveMap();  // the defaults alone
  explicit DriveMap(Table table);
  // Defaults overlaid with the "Drives" section of the per-user store
  // (userSettingsPath() of platform/user_paths.h).
  static DriveMap fromUserSettings();
  static DriveMap fromIniFile(const QString& iniPath);

  const Table& table() const { return table_; }
  // "A:", "C:", ... in letter order.
  QStringList drives() const;
  std::optional<QString> folderOf(QChar letter) const;
  // Ready = mapped, and the folder exists and can be read.
  bool isReady(QChar letter) const;

  // Whether A: follows the desktop's removable volume (the store maps none),
  // where it looks for one, and, when A: is not ready that way, the log line
  // that says why and how to map A: by hand (empty otherwise).
  bool driveAIsAutomatic() const { return automaticA_; }
  void setRemovableSearch(RemovableSearch search) { removableSearch_ = std::move(search); }
  QString driveAHint() const;

  Result<QString> toHost(const QString& windowsPath) const;
  std::optional<QString> toWindows(const QString& hostPath) const;

  // Whether Windows could hold name as one path component of something the
  // system creates: no ":" "<" ">" '"' "|" "?" "*" "/" "\", no control
  // characters, not a reserved device name (CON, NUL, COM1, ...), no
  // trailing dot or space, not empty, not "." or "..". BadFileName otherwise.
  static Status checkName(const QString& name);
  // checkName for every component after the drive of a Windows path.
  static Status checkPath(const QString& windowsPath);

 private:
  Table table_;
  bool automaticA_ = false;
  RemovableSearch removableSearch_ = RemovableSearch::forThisUser();
};

}  // namespace kavrel
