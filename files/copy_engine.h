// copy_engine.h: the copy workers. cpyFil copies one file into a folder
// under the newer-only rule, cpySelFil (copy selected files) the files of the
// selection table, cpyFol (copy folder) a whole tree. Each traps its own
// errors and returns 1 for done (a skipped file counts as done), 0 for
// failure or refusal; every copied file and made folder is logged.
//
// Newer-only rule (chkCpy checked, read afresh for every file): an existing
// destination file is kept unless the source is later. Times are compared
// exactly (to the nanosecond the disks keep), except where the destination's
// file system keeps modification times in steps of two seconds (FAT, exFAT,
// also through FUSE; host::keepsTwoSecondTimes): a copy there reads up to two
// seconds older than its source without being older, so a destination time
// on an even whole second is beaten only by a source kTimeResolution or more
// later, one on an odd whole second by a source a second or more later, and
// any other destination time is compared exactly (such a time was not
// rounded, and a genuine edit must not be skipped: a move deletes the
// sources it skipped).
//
// Linux facts the workers meet (each skip is logged as "Skipped " + path +
// ": " + reason + "." and counts as done; a move keeps that source):
//  - names that differ only in letter case are distinct files; a source's
//    destination is the entry of exactly its name, else (as Windows finds
//    it) one of its name in another case unless the source folder holds
//    that other spelling too. Where the destination folds case and a second
//    source would land on the entry this command copied from the first, it
//    is skipped;
//  - a destination that is the source itself (same device and inode after
//    following links) is neither copied nor counted as a copy;
//  - named pipes, sockets, devices, dangling links and link loops are
//    never opened; a link back to a folder being copied is not entered, nor
//    a link to a folder outside the tree (a link to a file is copied as the
//    file).
//
// Given a CopyRecord (a move), the record says what the delete step may
// remove, and syncCopies makes every copy durable before that step: one
// syncfs per destination file system (files and folders alike), or, through
// FUSE, where only a file's own fsync reaches the disk, an fsync of every
// copied file before it takes its name and of each folder once.
//
// cpyFol refuses, before anything is made, a copy whose target lies inside
// the folder being copied (the folder itself or one of its sub-folders):
// such a copy would copy into itself without end, and a move would delete
// the only copy of its files.
#pragma once

#include "core/session.h"
#include "files/copy_record.h"
#include "platform/file_system.h"

#include <QString>

#include <cstdint>

namespace kavrel {

inline constexpr FileTime kTimeResolution = FileTime(2) * 1000 * 1000 * 1000;

// How finely the destination's disk keeps modification times.
enum class TimeStep { Exact, TwoSeconds };

// The newer-only comparison above: true when source counts as later.
bool sourceIsLater(FileTime source, FileTime destination, TimeStep step);

int16_t cpyFil(Session& session, const QString& srcFil, const QString& dstDir);
int16_t cpySelFil(Session& session, const QString& srcDir, const QString& dstDir, CopyRecord* record = nullptr);
int16_t cpyFol(Session& session, const QString& srcFol, const QString& dstDir, CopyRecord* record = nullptr);

// Makes the record's copies durable (see above).
Status syncCopies(const CopyRecord& record);

// The message of a refused folder copy into its own tree.
QString copyIntoItselfMessage(const QString& target, const QString& source);

}  // namespace kavrel
