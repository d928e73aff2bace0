// folder_nesting.h: whether one folder lies inside another on the disk, the
// guard that keeps a folder copy from copying into its own tree and a move
// from deleting the only copy of a file.
//
// Folders are Windows path texts. They are compared as disk objects (device
// and inode), walking up from the real host path of the inner one, so texts
// that differ in letter case, drive letter or a symbolic link on the way
// still name the same folder, also on a file system that folds case.
#pragma once

#include "platform/file_system.h"

#include <QString>

namespace kavrel {

// True when the existing folder inner is the existing folder outer itself or
// lies anywhere below it. A folder that does not exist lies nowhere.
bool folderIsSameOrInside(const FileSystem& fs, const QString& inner, const QString& outer);

// True when both texts name one existing folder.
bool isSameFolder(const FileSystem& fs, const QString& first, const QString& second);

}  // namespace kavrel
