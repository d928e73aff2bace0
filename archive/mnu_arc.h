// mnu_arc.h: the archive commands (menu array mnuArc: 0 compress, 1 extract,
// 2 list) and unpFil (unpack file), which extraction at start-up shares.
#pragma once

#include "core/session.h"

#include <QString>

namespace kavrel {

void mnuArc_Click(Session& session, int index);
// Extracts srcFil into the destination folder; no trap of its own (throws
// Failure to the caller's trap).
void unpFil(Session& session, const QString& srcFil);
// Start-up: extracts argument when it passes the non-empty test; a failure is
// shown as a message box and does not end the system. An argument that is a
// host path ("/home/...", as a file manager passes it) is first named by its
// drive letter.
void extractAtStartup(Session& session, const QString& argument);

// The archive name of compress: the text of txtCmpFil, or the current
// folder's own name when that text is empty; one trailing ".lzh" (any case)
// removed, then ".lzh" appended.
QString compressArchiveName(const QString& cmpFil, const QString& currentFolder);

}  // namespace kavrel
