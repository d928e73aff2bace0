// delete_engine.h: the delete workers. delSelFil (delete selected files)
// deletes the selection table's files from one folder; delFol (delete
// folder) a whole tree, the folder itself included. Attributes are set to
// normal before each delete; every deletion is logged.
//
// A symbolic link is deleted as a link: delFol never enters a linked folder,
// so nothing outside the tree is deleted, and the attributes of whatever a
// link points to are left alone.
#pragma once

#include "core/session.h"

#include <QString>

#include <cstdint>

namespace kavrel {

void delSelFil(Session& session, const QString& srcDir);
int16_t delFol(Session& session, const QString& srcFol);

}  // namespace kavrel
