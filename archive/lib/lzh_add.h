// lzh_add.h: the "a" command: gathering the members and writing the archive.
//
// -a1 takes the named entries of the folder (a named folder with its whole
// tree); -d1 the folder's whole tree with relative paths, folders as their
// own members. Hidden and read-only files are always taken; the archive
// itself is never taken into itself, nor are links to folders (they could
// loop). A named entry that does not exist fails the command before
// anything is written; an entry that cannot be stored (a link to a folder,
// a pipe, socket or device, a name no reader takes) is left out with a
// "skipped: NAME (reason)" line, the others are written, and the command
// fails, so that no caller takes the archive for a complete one. The writing is kavrel::lzh::addToArchive.
#pragma once

#include "archive/lib/command_line.h"
#include "archive/lib/report.h"

#include "archive/lib/lzh_encode/lzh_writer.h"

#include <QString>

#include <vector>

namespace kavrel::arc {

// The members of command in the order they are stored; false after
// reporting a failure.
bool gatherMembers(const AddCommand& command, const QString& folderHost, const QString& archiveHost,
                   std::vector<lzh::SourceMember>& members, Report& report);

void addLzh(const AddCommand& command, Report& report);

}  // namespace kavrel::arc
