// program_start.h: starting another program from a Windows command line.
//
// The line is split into words the Windows way (spaces and tabs separate,
// double quotes group, backslashes before a quote follow the usual runtime
// rule); the program word and every word that is a Windows path with a drive
// ("C:\...") are translated to host paths through the drive map. The program
// is started detached, without a shell, in the process's own working folder,
// and not waited for. Fails (InvalidArgument) on an empty line and
// (FileNotFound / PermissionDenied) when the line names nothing startable.
#pragma once

#include "platform/drive_map.h"
#include "platform/status.h"

#include <QString>
#include <QStringList>

namespace kavrel {

// The words of a command line, quotes removed.
QStringList splitWindowsCommandLine(const QString& line);

// Starts the program; the result's value is the started process's id.
Result<qint64> startProgram(const QString& commandLine, const DriveMap& drives);

}  // namespace kavrel
