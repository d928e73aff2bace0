// mnu_int.h: the Internet commands (menu array mnuInt: 0 FTP upload of the
// selected files, 1 open the home page in the browser).
#pragma once

#include "core/session.h"

namespace kavrel {

void mnuInt_Click(Session& session, int index);

}  // namespace kavrel
