// copy_engine.h: the copy workers. cpyFil copies one file into a folder
// under the newer-only rule, cpySelFil (copy selected files) the files of the
// selection table, cpyFol (copy folder) a whole tree. Each traps its own
// errors and returns 1 for done (a skipped file counts as done), 0 for
// failure or refusal; every copied file and made folder is logged.
#pragma once

#include "core/session.h"

#include <QString>

#include <cstdint>

namespace kavrel {

int16_t cpyFil(Session& session, const QString& srcFil, const QString& dstDir);
int16_t cpySelFil(Session& session, const QString& srcDir, const QString& dstDir);
int16_t cpyFol(Session& session, const QString& srcFol, const QString& dstDir);

}  // namespace kavrel
