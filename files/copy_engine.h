// copy_engine.h: the copy workers. cpyFil copies one file into a folder
// under the newer-only rule, cpySelFil (copy selected files) the files of the
// selection table, cpyFol (copy folder) a whole tree. Each traps its own
// errors and returns 1 for done (a skipped file counts as done), 0 for
// failure or refusal; every copied file and made folder is logged.
//
// Newer-only rule (chkCpy checked, read afresh for every file): an existing
// destination file is kept unless the source is later. FAT-formatted disks
// keep modification times in steps of two seconds (rounded down), so a copy
// there reads up to two seconds older than its source without being older:
// a destination time on an even whole second is beaten only by a source
// kTimeResolution or more later, one on an odd whole second by a source a
// second or more later, and any other destination time is compared exactly
// (such a time was not rounded, and a genuine edit must not be skipped: a
// move deletes the sources it skipped).
//
// cpyFol refuses, before anything is made, a copy whose target lies inside
// the folder being copied (the folder itself or one of its sub-folders):
// such a copy would copy into itself without end, and a move would delete
// the only copy of its files.
#pragma once

#include "core/session.h"
#include "platform/file_system.h"

#include <QString>

#include <cstdint>

namespace kavrel {

inline constexpr FileTime kTimeResolution = FileTime(2) * 1000 * 1000 * 1000;

// The newer-only comparison above: true when source counts as later.
bool sourceIsLater(FileTime source, FileTime destination);

int16_t cpyFil(Session& session, const QString& srcFil, const QString& dstDir);
int16_t cpySelFil(Session& session, const QString& srcDir, const QString& dstDir);
int16_t cpyFol(Session& session, const QString& srcFol, const QString& dstDir);

// The message of a refused folder copy into its own tree.
QString copyIntoItselfMessage(const QString& target, const QString& source);

}  // namespace kavrel
