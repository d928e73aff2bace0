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
// An unquoted program path with blanks is found the way the Windows loader
// finds it, by trying ever longer prefixes of the line, shortest first; the
// whole line, when it names a startable file, wins over them.
Result<qint64> startProgram(const QString& commandLine, const DriveMap& drives);

// Starts the file at path (a Windows path with a drive, or a host path)
// itself, with no arguments, whatever blanks its name holds: no prefix of
// it is ever tried. Fails when it does not exist or cannot be run.
Result<qint64> startProgramFile(const QString& path, const DriveMap& drives);

// Starts a program named in the settings with an argument text: when the
// whole setting names a startable file, that is the program and the
// argument text gives its arguments; otherwise the setting + " " + the
// argument text (the setting alone when there is none) is started as a
// command line.
Result<qint64> startConfiguredProgram(const QString& program, const QString& arguments, const DriveMap& drives);

}  // namespace kavrel
