// removable_drive.h: where drive A: is on a desktop without a floppy drive.
//
// When the settings map no A: and its default folder does not exist, A: is
// the one removable volume the desktop has mounted: a mount point directly
// inside /media/$USER or /run/media/$USER (where udisks puts them), as the
// process's mount table lists it. With none or several, A: stays not ready
// and the caller can log how to map A: by hand.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kavrel {

// Where the desktop mounts removable volumes, and the table of the mounts.
struct RemovableSearch {
  QStringList roots;   // "/media/me", "/run/media/me"
  QString mountTable;  // "/proc/self/mountinfo"
  static RemovableSearch forThisUser();
};

// The mount points directly inside one of the roots that exist as folders,
// sorted.
QStringList removableVolumes(const RemovableSearch& search);

struct DriveAChoice {
  std::optional<QString> folder;  // the one volume, when there is exactly one
  QString logLine;                // when there is none or several: how to map A:
};
DriveAChoice chooseDriveA(const RemovableSearch& search);

}  // namespace kavrel
