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
// rm -rf.
#pragma once

#include "core/session.h"
#include "files/delete_to_trash.h"

#include <QString>

#include <cstdint>

namespace kavrel {

// With DeleteMode::Trash what goes goes into the desktop's trash, where its
// disk has one (files/delete_to_trash.h); the log lines are the same.
void delSelFil(Session& session, const QString& srcDir, DeleteMode mode = DeleteMode::Permanent);
int16_t delFol(Session& session, const QString& srcFol, DeleteMode mode = DeleteMode::Permanent);

}  // namespace kavrel
