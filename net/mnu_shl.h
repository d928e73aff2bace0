// mnu_shl.h: the program launchers (menu array mnuShl: 0 text editor,
// 1 image program, 2 binary editor, 3 browser, 4 run the selected program,
// 5 run a typed command).
#pragma once

#include "core/session.h"

namespace kavrel {

void mnuShl_Click(Session& session, int index);

}  // namespace kavrel
