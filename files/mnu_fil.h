// mnu_fil.h: the file-management commands (menu array mnuFil: 0 copy, 1 move,
// 2 delete, 3 make a folder, 4 rename, 5 change extensions, 6 lower-case).
//
// Choices of our own, beyond the workers' guards (copy_engine.h):
//  - a move of selected files into the folder they are in is refused with a
//    message before anything is copied, since each file would be its own
//    destination and the delete step would remove the only copy;
//  - the lower-case command lowers A-Z and the full-width Ａ-Ｚ and leaves
//    every other character as it is; a name whose lower-case form belongs to
//    another entry fails in the trap and replaces nothing;
//  - the numbered batch rename of a file without an extension logs the new
//    name with its closing "." and, as Windows does with a trailing dot,
//    gives the file the name without it.
#pragma once

#include "core/session.h"

#include <QString>

namespace kavrel {

void mnuFil_Click(Session& session, int index);

// The lower-case form of a name: A-Z and Ａ-Ｚ lowered, the rest unchanged.
QString lowerCaseName(const QString& name);

// The message of a refused move into the source folder itself.
QString moveIntoItselfMessage(const QString& folder);

}  // namespace kavrel
