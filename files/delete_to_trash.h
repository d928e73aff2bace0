// delete_to_trash.h: the delete command's deletions into the desktop's
// trash (platform/trash.h), with the log lines of a deletion for good.
//
// A folder goes into the trash whole, as one entry the file manager can
// restore; its log lines are those a deletion for good would have written,
// in the same order, taken from the tree before it is moved. Where the disk
// has no trash, both return false and the caller deletes for good.
#pragma once

#include "core/session.h"

#include <QString>

namespace kavrel {

// How the delete workers delete: for good (the move command's sources) or
// into the trash (the delete command, unless the settings turn it off).
enum class DeleteMode { Permanent, Trash };

// The mode of the delete command: [Trash] use=0 in the settings turns the
// trash off.
DeleteMode deleteCommandMode();

// Moves the file (or link) at the Windows path into the trash and logs it.
// Throws Failure when the move fails.
bool trashFile(Session& session, const QString& path);
// Moves the normalised folder into the trash and logs its files and
// folders. A 302nd sub-folder in one folder is the same error as in a
// deletion for good, found before anything moves. Throws Failure.
bool trashFolder(Session& session, const QString& folder);

}  // namespace kavrel
