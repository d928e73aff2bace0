// mnu_bup.h: floppy backup and restore (menu array mnuBup: 0 backup,
// 1 restore), the volume writer cpyToFd (copy to floppy disks) and the
// volume gatherer cncFd (concatenate floppy disks).
#pragma once

#include "core/session.h"

#include <QString>

#include <cstdint>

namespace kavrel {

void mnuBup_Click(Session& session, int index);
// The number of volumes written, or 0.
int16_t cpyToFd(Session& session, const QString& orgFilPth);
// 1 when gathered, or 0.
int16_t cncFd(Session& session, const QString& fdFilNam, const QString& cncFilDir);

}  // namespace kavrel
