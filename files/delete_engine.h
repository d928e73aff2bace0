// delete_engine.h: the delete workers. delSelFil (delete selected files)
// deletes the selection table's files from one folder; delFol (delete
// folder) a whole tree, the folder itself included. Attributes are set to
// normal before each delete; every deletion is logged.
//
// A symbolic link is deleted as a link: delFol never enters a linked folder,
// so nothing outside the tree is deleted, and the attributes of whatever a
// link points to are left alone. On POSIX a file's own permission bits never
// keep it from being deleted, so delFol gives a file its write permission
// back only when its delete fails: the result is the same, at the speed of
// rm -rf. A folder passed to delFol that is itself a link is deleted as a
// link ("Success to delete " + its path + "."), never what it points to.
//
// The delete step of a move (delMovedSelFil, delMovedFol) deletes only what
// its CopyRecord holds: a source copied durably, or skipped as not newer
// over another file. Anything else, a file that appeared during the copy
// included, stays and is logged as "Kept " + path + ": it was not moved.";
// a file that changed after its copy began stays too ("Kept " + path + ":
// it changed after it was copied.");
// a folder that still holds such an entry stays too ("Kept " + folder +
// ": it holds what was not moved.").
#pragma once

#include "core/session.h"
#include "files/copy_record.h"
#include "files/delete_to_trash.h"

#include <QString>

#include <cstdint>

namespace kavrel {

// With DeleteMode::Trash what goes goes into the desktop's trash, where its
// disk has one (files/delete_to_trash.h); the log lines are the same.
void delSelFil(Session& session, const QString& srcDir, DeleteMode mode = DeleteMode::Permanent);
int16_t delFol(Session& session, const QString& srcFol, DeleteMode mode = DeleteMode::Permanent);

void delMovedSelFil(Session& session, const QString& srcDir, const CopyRecord& record);
int16_t delMovedFol(Session& session, const QString& srcFol, const CopyRecord& record);

}  // namespace kavrel
