// backup_temp.h: where backup and restore keep the temporary archive
// "lhtemp.lzh": the program's own folder, or, where that folder cannot be
// written (an installed copy under /usr/local), the per-user cache folder.
// Both commands use the same rule, so a restore finds what it expects.
#pragma once

#include "core/session.h"

#include <QString>

namespace kavrel {

inline const QString kTemporaryArchiveName = QStringLiteral("lhtemp.lzh");

// The host folder for the temporary archive; the cache folder is created
// when it is used and missing. Throws Failure when neither can be had.
QString temporaryArchiveHostFolder(Session& session);

// The same folder as a Windows path ending in "\"; throws Failure
// (PathNotFound) when no drive letter reaches it.
QString temporaryArchiveFolder(Session& session);

}  // namespace kavrel
