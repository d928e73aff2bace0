// folder_listing.h: what the browsing lists read from the disk. A folder is
// named by a Windows path; resolveFolder gives its canonical form (drive
// letter upper case, each name as the disk spells it, no trailing "\"
// except at a drive's root) and its host path; listFolder reads it with one
// readdir pass, using the entry type readdir gives and a stat only where it
// gives none or names a link.
#pragma once

#include "platform/drive_map.h"
#include "platform/status.h"

#include <QString>
#include <QStringList>

namespace kavrel::ui {

struct ResolvedFolder {
  QString windowsPath;   // "C:\" or "C:\tmp\sub"
  QStringList chain;     // the names below the root: {"tmp", "sub"}
  QString hostPath;
};

// path may lack a drive: it is then taken relative to base (a resolved
// Windows folder path). Fails with PathNotFound when the folder does not
// exist or is not a folder, DeviceNotReady when its drive is not mapped.
Result<ResolvedFolder> resolveFolder(const DriveMap& drives, const QString& path, const QString& base = {});

struct FolderListing {
  QStringList folders;  // sub-folders
  QStringList files;    // regular files, hidden ones included
};

// Reads hostFolder once. Names are sorted case-insensitively.
Result<FolderListing> listFolder(const QString& hostFolder);

// Case-insensitive order, ties broken by the exact text, so that the order
// is the same on every run.
void sortNames(QStringList& names);

}  // namespace kavrel::ui
