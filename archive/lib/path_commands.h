// path_commands.h: running the commands both libraries share.
//
// A refused command line is reported as not understood; extract and list
// first make their Windows paths host paths (through the drive map) and run
// the library's own reader only when every path has one.
#pragma once

#include "archive/lib/command_line.h"
#include "archive/lib/extractor.h"
#include "archive/lib/report.h"

#include <QString>

#include <string>

namespace kavrel::arc {

using ExtractArchive = void (*)(const QString& archiveHost, const QString& targetHost, Report& report,
                                const Limits& limits);
using ListArchive = void (*)(const QString& archiveHost, const std::string& archiveName, Report& report);

void reportBadCommand(const BadCommand& command, Report& report);
// false after reporting that a folder or file name of windowsPath past its
// drive is one Windows cannot hold ("D:" inside a path, for one): such a
// file or folder is never made.
bool namesCanBeMade(const std::string& windowsPath, const char* what, Report& report);
void runExtract(const ExtractCommand& command, ExtractArchive extract, Report& report);
void runList(const ListCommand& command, ListArchive list, Report& report);

}  // namespace kavrel::arc
