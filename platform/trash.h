// trash.h: the desktop's trash (the freedesktop.org trash layout),
// where the delete command puts what it deletes, so that the file manager
// can restore it.
//
// An entry on the file system of the home trash ($XDG_DATA_HOME/Trash) goes
// there; one on another mount goes to $topdir/.Trash/$uid when the mount's
// administrator made $topdir/.Trash (a sticky folder, no link), else to
// $topdir/.Trash-$uid, made when missing. Each entry is renamed into the
// trash's files/ folder beside an info/NAME.trashinfo holding its original
// path and the deletion time; nothing is copied, so a trash is only used on
// the entry's own file system.
#pragma once

#include "platform/status.h"

#include <QString>

namespace kavrel {

enum class TrashOutcome {
  Trashed,  // moved into the trash
  NoTrash,  // its disk has no trash that can be used or made: delete for good
};

// Moves the file, link or folder at hostPath into the trash of its disk. On
// a failure the entry stays where it was and no .trashinfo is left behind.
// A folder that holds the trash itself (the home folder) is refused
// (PermissionDenied); what is already in the trash is NoTrash.
Result<TrashOutcome> moveToTrash(const QString& hostPath);

// $XDG_DATA_HOME/Trash.
QString homeTrashFolder();

// The settings' switch, an INI key only: [Trash] use=0 turns the trash off.
bool trashSwitchedOn(const QString& iniPath);

}  // namespace kavrel
