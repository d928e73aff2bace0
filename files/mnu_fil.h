// mnu_fil.h: the file-management commands (menu array mnuFil: 0 copy, 1 move,
// 2 delete, 3 make a folder, 4 rename, 5 change extensions, 6 lower-case).
#pragma once

#include "core/session.h"

namespace kavrel {

void mnuFil_Click(Session& session, int index);

}  // namespace kavrel
